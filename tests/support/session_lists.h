#pragma once
// The session's two lists named by the window's list ids, for tests and
// benchmarks that set up or read what a list view shows. No locking: call
// them where the lists are changed (the window's thread; MemoryWindow wraps
// them in its own lock).
//
// The result rows take cells as a run hands them over (keyword, source,
// seed and, when given, the level); their cells are fixed once added and
// they have no check marks, so set_cell and the mark operations leave them
// as they are.

#include <vector>

#include "port/window_port.h"
#include "session/session.h"
#include "text/text.h"

namespace vennorick {

int list_row_count(Session& session, ListId list);
Text list_cell(Session& session, ListId list, int row, int column);
std::vector<Text> list_column(Session& session, ListId list, int column);
// First row whose keyword is text, -1 when none.
int list_find(Session& session, ListId list, const Text& text);
bool list_checked(Session& session, ListId list, int row);

// Appends a row numbered after the last; returns its index.
int list_append_numbered(Session& session, ListId list, const std::vector<Text>& cells, bool checked);
// Appends a numbered, checked row for each keyword not listed yet.
int list_append_unique(Session& session, ListId list, const std::vector<Text>& keywords);
void list_set_cell(Session& session, ListId list, int row, int column, const Text& text);
void list_set_checked(Session& session, ListId list, int row, bool checked);
void list_check_from(Session& session, ListId list, int first_checked);
void list_delete_row(Session& session, ListId list, int row);
void list_delete_rows_renumber(Session& session, ListId list, const std::vector<int>& rows);
void list_clear(Session& session, ListId list);

}  // namespace vennorick
