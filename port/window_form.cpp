/*
 * The window's form is kept as compile-time tables: one ControlLayout row per Control and one
 * ListLayout per ListId. The accessors index these tables by the enum's integer value. For
 * controls, static asserts tie the table to the Control enum, so a control added without a row, or
 * a row put out of place, stops the build. Names and captions are string_views into literals with
 * static storage, so whatever the accessors hand out stays valid for the whole run. Each row's
 * position and size go with the container it names.
 */
#include "port/window_form.h"

#include <array>
#include <cstdlib>

namespace vennorick {
namespace {

using K = ControlKind;
using P = Container;
using C = Control;

// The fields after the caption default to visible and unchecked. The rows that set them: 分组框_版本检测
// and 选择框_美团 start hidden, and 选择框_百度 starts visible and checked. The source rows must stay in
// catalogue order, because source_box(row) finds a box by adding the row to the enum value of
// 选择框_百度.
constexpr ControlLayout form[] = {
    {C::高级选择夹1, "高级选择夹1", K::tab, P::window, 8, 8, 696, 520, ""},
    {C::图片框_检测新版本, "图片框_检测新版本", K::picture, P::window, 366, 112, 124, 124, ""},
    {C::标签_更新中, "标签_更新中", K::label, P::window, 405, 162, 48, 24, "更新中"},
    {C::分组框_版本检测, "分组框_版本检测", K::group, P::window, 216, 80, 432, 320, "", false},
    {C::标签_发现版本, "标签_发现版本", K::label, P::update_panel, 31, 17, 360, 48, "哇！发现软件新版本啦"},
    {C::标签_新版本, "标签_新版本", K::label, P::update_panel, 62, 73, 280, 32, "官方的新版本：未知"},
    {C::标签_旧版本, "标签_旧版本", K::label, P::update_panel, 62, 112, 280, 32, "你现在的版本：未知"},
    {C::超级按钮_立即更新, "超级按钮_立即更新", K::large_button, P::update_panel, 26, 180, 174, 72, "立即更新"},
    {C::超级按钮_稍后更新, "超级按钮_稍后更新", K::large_button, P::update_panel, 224, 180, 174, 72, "稍后更新"},
    {C::标签65, "标签65", K::label, P::update_panel, 33, 265, 376, 25,
     "提示：请务必更新到最新版本，新版本更给力更好用更多功能更多智能"},
    {C::标签1, "标签1", K::label, P::page1, 10, 30, 174, 19, "请下载下面设置每行一个关键字"},
    {C::按钮_开始搜索, "按钮_开始搜索", K::button, P::page1, 13, 416, 168, 48, "开始搜索"},
    {C::按钮_停止搜索, "按钮_停止搜索", K::button, P::page1, 13, 464, 168, 48, "停止搜索"},
    {C::分组框1, "分组框1", K::group, P::page1, 189, 413, 496, 99, "请选择长尾关键字来源"},
    {C::选择框_百度, "选择框_百度", K::check_box, P::source_group, 8, 16, 48, 16, "百度", true, true},
    {C::选择框_搜狗, "选择框_搜狗", K::check_box, P::source_group, 64, 16, 48, 16, "搜狗"},
    {C::选择框_好搜, "选择框_好搜", K::check_box, P::source_group, 120, 16, 48, 16, "好搜"},
    {C::选择框_必应, "选择框_必应", K::check_box, P::source_group, 176, 16, 48, 16, "必应"},
    {C::选择框_飞牛网, "选择框_飞牛网", K::check_box, P::source_group, 8, 32, 56, 16, "飞牛网"},
    {C::选择框_亚马逊, "选择框_亚马逊", K::check_box, P::source_group, 64, 32, 56, 16, "亚马逊"},
    {C::选择框_当当网, "选择框_当当网", K::check_box, P::source_group, 120, 32, 56, 16, "当当网"},
    {C::选择框_美丽说, "选择框_美丽说", K::check_box, P::source_group, 176, 32, 56, 16, "美丽说"},
    {C::选择框_折800, "选择框_折800", K::check_box, P::source_group, 232, 32, 56, 16, "折800"},
    {C::选择框_蘑菇街, "选择框_蘑菇街", K::check_box, P::source_group, 286, 32, 56, 16, "蘑菇街"},
    {C::选择框_国美在线, "选择框_国美在线", K::check_box, P::source_group, 344, 32, 72, 16, "国美在线"},
    {C::选择框_聚美优品, "选择框_聚美优品", K::check_box, P::source_group, 416, 32, 72, 16, "聚美优品"},
    {C::选择框_苏宁, "选择框_苏宁", K::check_box, P::source_group, 8, 48, 48, 16, "苏宁"},
    {C::选择框_淘宝, "选择框_淘宝", K::check_box, P::source_group, 64, 48, 48, 16, "淘宝"},
    {C::选择框_京东, "选择框_京东", K::check_box, P::source_group, 120, 48, 48, 16, "京东"},
    {C::选择框_糯米, "选择框_糯米", K::check_box, P::source_group, 176, 48, 48, 16, "糯米"},
    {C::选择框_美团, "选择框_美团", K::check_box, P::source_group, 232, 48, 48, 16, "美团", false},
    {C::选择框_优购, "选择框_优购", K::check_box, P::source_group, 286, 48, 48, 16, "优购"},
    {C::选择框_天猫, "选择框_天猫", K::check_box, P::source_group, 416, 48, 48, 16, "天猫"},
    {C::选择框_拍鞋网, "选择框_拍鞋网", K::check_box, P::source_group, 8, 64, 56, 16, "拍鞋网"},
    {C::选择框_爱站网, "选择框_爱站网", K::check_box, P::source_group, 286, 14, 56, 16, "爱站网"},
    {C::选择框_站长之家, "选择框_站长之家", K::check_box, P::source_group, 344, 14, 72, 16, "站长之家"},
    {C::按钮_全选, "按钮_全选", K::button, P::source_group, 387, 74, 48, 20, "全选"},
    {C::按钮_全不选, "按钮_全不选", K::button, P::source_group, 440, 74, 48, 20, "全不选"},
    {C::编辑框1, "编辑框1", K::multi_edit, P::page2, 8, 32, 136, 208, ""},
    {C::编辑框2, "编辑框2", K::multi_edit, P::page2, 144, 32, 136, 208, ""},
    {C::编辑框3, "编辑框3", K::multi_edit, P::page2, 280, 32, 136, 208, ""},
    {C::编辑框4, "编辑框4", K::multi_edit, P::page2, 416, 32, 136, 208, ""},
    {C::编辑框5, "编辑框5", K::multi_edit, P::page2, 552, 32, 136, 208, ""},
    {C::编辑框6, "编辑框6", K::multi_edit, P::page2, 552, 240, 136, 208, ""},
    {C::编辑框7, "编辑框7", K::multi_edit, P::page2, 416, 240, 136, 208, ""},
    {C::编辑框8, "编辑框8", K::multi_edit, P::page2, 280, 240, 136, 208, ""},
    {C::编辑框9, "编辑框9", K::multi_edit, P::page2, 144, 240, 136, 208, ""},
    {C::编辑框10, "编辑框10", K::multi_edit, P::page2, 8, 240, 136, 208, ""},
    {C::标签2, "标签2", K::label, P::page2, 16, 453, 392, 32,
     "将不同关键字组合在一起，生成不同的长尾关键字，最多支持10段"},
    {C::标签3, "标签3", K::label, P::page2, 16, 488, 120, 16, "关键字之间的分隔符："},
    {C::编辑框_分隔符, "编辑框_分隔符", K::line_edit, P::page2, 136, 485, 56, 24, ""},
    {C::标签4, "标签4", K::label, P::page2, 200, 488, 176, 16, "可以不设置的"},
    {C::按钮_开始组合, "按钮_开始组合", K::button, P::page2, 416, 454, 272, 58, "开始组合"},
    // The find box takes the top row of the result list's place; the list
    // keeps its width and gives up one row of height.
    {C::编辑框_查找, "编辑框_查找", K::line_edit, P::page1, 188, 37, 497, 22, ""},
};

// Together with the order check below, this makes form[i] the row of Control i for every value
// below count_, which is what control_layout relies on.
static_assert(std::size(form) == control_count, "every control has one row in the form");

// This loop runs at compile time through the static_assert. If two adjacent rows are swapped,
// form[i].id differs from i at the first of them and the build fails.
constexpr bool form_in_enum_order() {
  for (int i = 0; i < control_count; ++i) {
    if (static_cast<int>(form[i].id) != i) return false;
  }
  return true;
}
static_assert(form_in_enum_order(), "form rows follow the Control order");

// Each entry gives the column title, its width in pixels and whether its text is centred. In the
// result list, 重复 and 层级 have width 0.
constexpr ColumnLayout seed_columns[] = {{"序号", 60, false}, {"关键字", 90, true}};
constexpr ColumnLayout result_columns[] = {
    {"序号", 50, false},
    {"长尾关键字", 250, true},
    {"来源", 70, true},
    {"关键字", 100, true},
    {"重复", 0, false},
    // Shown by the window while its results come from a run deeper than one level.
    {"层级", 0, false}};

// No assert checks this table, so its rows must follow the ListId order by hand. Only the seed
// list has check boxes; both allow multiple selection. The two lists end at the same height: 49 +
// 359 = 408 and 61 + 347 = 408.
constexpr ListLayout lists[] = {
    {ListId::超级列表框_关键字, "超级列表框_关键字", 8, 49, 176, 359, seed_columns, true, true},
    {ListId::超级列表框_长尾关键字, "超级列表框_长尾关键字", 188, 61, 497, 347, result_columns, false, true},
};

}  // namespace

std::span<const ControlLayout> window_form() { return form; }

// This has no range check: control must be a real control below count_, or the read falls outside
// the table.
const ControlLayout& control_layout(Control control) { return form[static_cast<int>(control)]; }

std::string_view form_name(Control control) { return control_layout(control).name; }

// The index is ListId's integer value, so it is correct only while the rows of lists keep the
// enum's order.
const ListLayout& list_layout(ListId list) { return lists[static_cast<int>(list)]; }

std::string_view form_name(ListId list) { return list_layout(list).name; }

}  // namespace vennorick
