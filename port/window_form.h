#pragma once
// The main window's form: every named control with its kind, container,
// position and size, caption and initial state. The Qt window builds itself
// from this table and MemoryWindow takes its initial state from it, so the
// two can never disagree. Texts are UTF-8 here (source literals); convert
// with gbk() where the program's GBK text is wanted.

#include <span>
#include <string_view>

#include "port/window_port.h"

namespace vennorick {

enum class ControlKind { tab, picture, label, group, button, large_button, check_box, multi_edit, line_edit };
enum class Container { window, update_panel, page1, page2, source_group };

struct ControlLayout {
  Control id;
  std::string_view name;  // form name, the Qt object name
  ControlKind kind;
  Container container;
  int x, y, width, height;
  std::string_view text;  // caption (UTF-8)
  bool visible = true;
  bool checked = false;
};

std::span<const ControlLayout> window_form();
const ControlLayout& control_layout(Control control);

struct ColumnLayout {
  std::string_view title;  // UTF-8
  int width;
  bool centred;
};

struct ListLayout {
  ListId id;
  std::string_view name;
  int x, y, width, height;  // on page 1
  std::span<const ColumnLayout> columns;
  bool check_boxes;
  bool multi_select;
};

const ListLayout& list_layout(ListId list);

// Fixed values of the window.
inline constexpr std::string_view window_caption = "Vennorick";
inline constexpr int window_width = 717;
inline constexpr int window_height = 566;
inline constexpr int first_timer_period_ms = 9000;
inline constexpr std::string_view page1_title = "长尾关键字搜索";
inline constexpr std::string_view page2_title = "长尾关键字组合";
inline constexpr std::string_view dialog_title = "导入";
inline constexpr std::string_view dialog_initial_file_name = "QQ号码";
inline constexpr std::string_view dialog_filter = "文本文件（*.txt）|*.txt";
inline constexpr std::string_view dialog_default_extension = ".txt";

}  // namespace vennorick
