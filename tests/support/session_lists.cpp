/*
 * Routes each list operation to a session's seed list or result list by list id; every id other
 * than the seed list's means the results. Seed rows carry check marks and editable cells. Result
 * rows have neither, so the mark and cell setters do nothing for them and list_checked reports
 * false.
 */
#include "tests/support/session_lists.h"

#include <string_view>

namespace vennorick {

namespace {

bool is_seeds(ListId list) { return list == ListId::超级列表框_关键字; }

// A level cell as a number; 1 when it names none.
int level_of(std::string_view cell) {
  // Only digits count. For example "12" gives 12, while "", "0", "3a" and "12345" all give 1; in
  // the last, level is already 1234 (over 1000) when the 5 is read.
  int level = 0;
  for (char c : cell) {
    if (c < '0' || c > '9' || level > 1000) return 1;
    level = level * 10 + (c - '0');
  }
  return level > 0 ? level : 1;
}

}  // namespace

int list_row_count(Session& session, ListId list) {
  return is_seeds(list) ? session.seeds.size() : session.results.size();
}

Text list_cell(Session& session, ListId list, int row, int column) {
  return is_seeds(list) ? session.seeds.rows().cell(row, column) : session.results.cell(row, column);
}

std::vector<Text> list_column(Session& session, ListId list, int column) {
  return is_seeds(list) ? session.seeds.rows().column(column) : session.results.column(column);
}

int list_find(Session& session, ListId list, const Text& text) {
  return is_seeds(list) ? session.seeds.rows().find(text) : session.results.find(text);
}

bool list_checked(Session& session, ListId list, int row) {
  return is_seeds(list) && session.seeds.rows().checked(row);
}

int list_append_numbered(Session& session, ListId list, const std::vector<Text>& cells, bool checked) {
  if (is_seeds(list)) return session.seeds.append_numbered(cells, checked);
  // Missing cells read as empty views, so {"k"} appends keyword k with an empty source and seed
  // and level 1.
  auto at = [&](std::size_t i) { return i < cells.size() ? std::string_view(cells[i]) : std::string_view(); };
  return session.results.append(at(0), at(1), at(2), level_of(at(3)));
}

int list_append_unique(Session& session, ListId list, const std::vector<Text>& keywords) {
  if (is_seeds(list)) return session.seeds.append_unique(keywords);
  int added = 0;
  // find also sees rows appended earlier in this call, so a keyword repeated within one call is
  // added once, and added counts only new rows.
  for (const Text& keyword : keywords) {
    if (session.results.find(keyword) >= 0) continue;
    session.results.append(keyword, {}, {});
    ++added;
  }
  return added;
}

void list_set_cell(Session& session, ListId list, int row, int column, const Text& text) {
  if (is_seeds(list)) session.seeds.set_cell(row, column, text);
}

void list_set_checked(Session& session, ListId list, int row, bool checked) {
  if (is_seeds(list)) session.seeds.set_checked(row, checked);
}

void list_check_from(Session& session, ListId list, int first_checked) {
  if (is_seeds(list)) session.seeds.check_from(first_checked);
}

void list_delete_row(Session& session, ListId list, int row) {
  if (is_seeds(list)) return session.seeds.remove_row(row);
  // The result list is shrunk through remove_rows, here with a one-element list.
  session.results.remove_rows({row});
}

void list_delete_rows_renumber(Session& session, ListId list, const std::vector<int>& rows) {
  if (is_seeds(list)) return session.seeds.remove_rows_renumber(rows);
  session.results.remove_rows(rows);
}

void list_clear(Session& session, ListId list) {
  if (is_seeds(list)) return session.seeds.clear();
  session.results.clear();
}

}  // namespace vennorick
