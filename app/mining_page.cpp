/*
 * Builds the mining settings page from three group boxes of spin boxes, check boxes, radio buttons
 * and line edits, and turns their values into a MiningOptions. The constructor lays out and wires
 * the controls, then calls reset() so every control starts from window_mining_defaults(). The
 * chosen custom modifier file lives in custom_file_; set_custom_file() and
 * show_custom_file_state() keep its check box, the read-only path field and the count label in
 * step with it. options() checks and builds the options without touching the session. apply()
 * writes them into session_.mining only when options() succeeds, and otherwise shows its problem
 * text in a message box.
 */
#include "app/mining_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "collect/mining.h"
#include "lists/keyword_file.h"

namespace vennorick {

namespace {

constexpr int max_depth = 100;          // as the command line's --depth
constexpr int max_cap = 100000000;      // new keywords
constexpr int max_length_bound = 1000;  // characters, as --min-length and --max-length
// Step of the new-keyword cap's arrows; because the boxes are accelerated, holding an arrow also
// speeds the change up.
constexpr int cap_step = 1000;

// Texts of the page (UTF-8 literals).
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Makes a named, right-aligned integer spin box with the given range and step; QSpinBox refuses
// typed values outside the range and clamps setValue() to it.
QSpinBox* spin_box(const char* name, int minimum, int maximum, int step, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(u(name));
  box->setRange(minimum, maximum);
  box->setSingleStep(step);
  box->setAccelerated(true);
  box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return box;
}

QCheckBox* check_box(const char* name, const char* caption, QWidget* parent) {
  auto* box = new QCheckBox(u(caption), parent);
  box->setObjectName(u(name));
  return box;
}

QLabel* hint(const char* text, QWidget* parent) {
  auto* label = new QLabel(u(text), parent);
  label->setProperty("skin", QStringLiteral("hint"));
  return label;
}

QLineEdit* line_edit(const char* name, const char* placeholder, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(u(name));
  edit->setPlaceholderText(u(placeholder));
  edit->setClearButtonEnabled(true);
  return edit;
}

}  // namespace

// Splits on runs of separators, so "手机，价格  二手" gives three words and ", ," gives none; each piece
// goes through text_from_qstring. An empty box yields an empty vector.
std::vector<Text> filter_words(const QString& text) {
  // Static, so the pattern is compiled once; the class holds the ASCII comma, the full-width
  // comma, 、, any whitespace and the ideographic space U+3000.
  static const QRegularExpression separators(QStringLiteral("[,，、\\s\u3000]+"));
  std::vector<Text> words;
  for (const QString& word : text.split(separators, Qt::SkipEmptyParts)) words.push_back(text_from_qstring(word));
  return words;
}

// Only ranges, suffixes and captions are set while building; the values themselves come from the
// reset() call at the end.
MiningPage::MiningPage(Session& session, DialogSeam& dialogs, QWidget* dialog_parent, QWidget* parent)
    : QWidget(parent), session_(session), dialogs_(dialogs), dialog_parent_(dialog_parent) {
  setObjectName(u("挖掘设置"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(12, 10, 12, 10);
  page->setSpacing(8);

  // --- depth and cap
  auto* scope = new QGroupBox(u("挖掘深度与数量"), this);
  scope->setObjectName(u("分组框_挖掘深度"));
  auto* scope_grid = new QGridLayout(scope);
  scope_grid->setContentsMargins(10, 14, 10, 8);
  scope_grid->setHorizontalSpacing(8);
  scope_grid->setVerticalSpacing(6);
  depth_ = spin_box("数字框_挖掘深度", 1, max_depth, 1, scope);
  depth_->setSuffix(u(" 层"));
  // The cap's minimum 0 shows as the special value text 不限 instead of a number, and options()
  // passes it on as 0.
  cap_ = spin_box("数字框_新关键字上限", 0, max_cap, cap_step, scope);
  // "10,000" whatever the system's locale omits.
  QLocale numbers(QLocale::Chinese, QLocale::China);
  numbers.setNumberOptions(QLocale::DefaultNumberOptions);
  cap_->setLocale(numbers);
  cap_->setGroupSeparatorShown(true);
  cap_->setSpecialValueText(u("不限"));
  cap_->setSuffix(u(" 个"));
  depth_->setFixedWidth(110);
  cap_->setFixedWidth(110);
  scope_grid->addWidget(new QLabel(u("挖掘深度："), scope), 0, 0);
  scope_grid->addWidget(depth_, 0, 1);
  scope_grid->addWidget(hint("1 层只搜索种子关键字；2 层起，把找到的长尾关键字再作为种子继续搜索", scope), 0, 2);
  scope_grid->addWidget(new QLabel(u("新关键字上限："), scope), 1, 0);
  scope_grid->addWidget(cap_, 1, 1);
  scope_grid->addWidget(hint("找到这么多新关键字后不再加入新的种子；0 为不限", scope), 1, 2);
  scope_grid->setColumnStretch(2, 1);
  page->addWidget(scope);

  // --- modifiers
  auto* modifiers = new QGroupBox(u("修饰词（每个种子再加上修饰词一起搜索）"), this);
  modifiers->setObjectName(u("分组框_修饰词"));
  auto* modifier_grid = new QGridLayout(modifiers);
  modifier_grid->setContentsMargins(10, 14, 10, 8);
  modifier_grid->setHorizontalSpacing(8);
  modifier_grid->setVerticalSpacing(6);
  auto* lists = new QHBoxLayout;
  lists->setSpacing(18);
  // The three built-in lists are independent ticks; options() appends each ticked one in the order
  // letters, digits, Chinese, then the custom file.
  letters_ = check_box("选择框_修饰词_字母", "a–z（加空格，如“手机 a”）", modifiers);
  digits_ = check_box("选择框_修饰词_数字", "0–9（加空格，如“手机 0”）", modifiers);
  chinese_ = check_box("选择框_修饰词_中文", "中文常用词（不加空格，如“手机怎么”）", modifiers);
  lists->addWidget(letters_);
  lists->addWidget(digits_);
  lists->addWidget(chinese_);
  lists->addStretch(1);
  modifier_grid->addLayout(lists, 0, 0, 1, 4);

  custom_ = check_box("选择框_修饰词_自定义", "自定义文件：", modifiers);
  custom_path_ = new QLineEdit(modifiers);
  custom_path_->setObjectName(u("编辑框_修饰词文件"));
  // Read-only: the path changes only through the file dialog or set_custom_file(), so the field
  // always shows custom_file_.
  custom_path_->setReadOnly(true);
  custom_path_->setPlaceholderText(u("每行一个修饰词，原样加在关键字后（不加空格）"));
  auto* choose = new QPushButton(u("选择文件…"), modifiers);
  choose->setObjectName(u("按钮_选择修饰词文件"));
  choose->setAutoDefault(false);
  choose->setFixedSize(80, 22);
  custom_state_ = hint("", modifiers);
  custom_state_->setObjectName(u("标签_修饰词文件"));
  modifier_grid->addWidget(custom_, 1, 0);
  modifier_grid->addWidget(custom_path_, 1, 1, 1, 2);
  modifier_grid->addWidget(choose, 1, 3);
  modifier_grid->addWidget(custom_state_, 2, 1, 1, 3);

  auto* positions = new QHBoxLayout;
  positions->setSpacing(18);
  suffix_ = new QRadioButton(u("后缀（手机 a）"), modifiers);
  suffix_->setObjectName(u("单选框_后缀"));
  prefix_ = new QRadioButton(u("前缀（a 手机）"), modifiers);
  prefix_->setObjectName(u("单选框_前缀"));
  both_ = new QRadioButton(u("前后都加"), modifiers);
  both_->setObjectName(u("单选框_前后都加"));
  // A QButtonGroup is exclusive by default, so only one position can be on; reset() ticks the
  // suffix button.
  auto* position_group = new QButtonGroup(this);
  for (QRadioButton* button : {suffix_, prefix_, both_}) {
    position_group->addButton(button);
    positions->addWidget(button);
  }
  positions->addStretch(1);
  modifier_grid->addWidget(new QLabel(u("修饰词位置："), modifiers), 3, 0);
  modifier_grid->addLayout(positions, 3, 1, 1, 3);

  every_level_ = check_box("选择框_每层都加修饰词", "每层都加修饰词（不勾选时只给第 1 层的种子加）", modifiers);
  modifier_grid->addWidget(every_level_, 4, 0, 1, 4);
  modifier_grid->setColumnStretch(2, 1);
  page->addWidget(modifiers);

  // --- filters
  auto* filters = new QGroupBox(u("过滤（只列出并继续搜索符合条件的长尾关键字）"), this);
  filters->setObjectName(u("分组框_过滤"));
  auto* filter_grid = new QGridLayout(filters);
  filter_grid->setContentsMargins(10, 14, 10, 8);
  filter_grid->setHorizontalSpacing(8);
  filter_grid->setVerticalSpacing(6);
  include_ = line_edit("编辑框_包含词", "如：手机，价格", filters);
  exclude_ = line_edit("编辑框_排除词", "如：二手 维修", filters);
  filter_grid->addWidget(new QLabel(u("包含词："), filters), 0, 0);
  filter_grid->addWidget(include_, 0, 1, 1, 4);
  filter_grid->addWidget(hint("含有其中任一个词才保留", filters), 0, 5);
  filter_grid->addWidget(new QLabel(u("排除词："), filters), 1, 0);
  filter_grid->addWidget(exclude_, 1, 1, 1, 4);
  filter_grid->addWidget(hint("含有其中任一个词就去掉", filters), 1, 5);
  filter_grid->addWidget(hint("多个词用逗号或空格分开，留空即不过滤", filters), 2, 1, 1, 5);
  // Both lengths share 0..1000, with 0 shown as 不限 and meaning no bound.
  min_length_ = spin_box("数字框_最短长度", 0, max_length_bound, 1, filters);
  max_length_ = spin_box("数字框_最长长度", 0, max_length_bound, 1, filters);
  for (QSpinBox* box : {min_length_, max_length_}) {
    box->setSpecialValueText(u("不限"));
    box->setSuffix(u(" 字"));
    box->setFixedWidth(80);
  }
  filter_grid->addWidget(new QLabel(u("最短长度："), filters), 3, 0);
  filter_grid->addWidget(min_length_, 3, 1);
  filter_grid->addWidget(new QLabel(u("最长长度："), filters), 3, 2, Qt::AlignRight);
  filter_grid->addWidget(max_length_, 3, 3);
  filter_grid->addWidget(hint("按字数计，一个汉字、字母或数字都算 1 个字", filters), 3, 4, 1, 2);
  filter_grid->setColumnStretch(4, 1);
  page->addWidget(filters);

  page->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(hint("设置在点击“开始搜索”时生效，搜索中修改的设置用于下一次搜索", this), 1);
  auto* defaults = new QPushButton(u("恢复默认"), this);
  defaults->setObjectName(u("按钮_恢复默认"));
  defaults->setAutoDefault(false);
  defaults->setFixedSize(80, 24);
  bottom->addWidget(defaults);
  page->addLayout(bottom);

  connect(choose, &QPushButton::clicked, this, &MiningPage::choose_custom_file);
  // Ticking the box before a file is chosen asks for one; cancelled, the box
  // goes back.
  connect(custom_, &QCheckBox::clicked, this, [this](bool on) {
    // clicked fires only on a user's click, not on setChecked(), so reset() and set_custom_file()
    // never reach this handler. Unticking keeps custom_file_, so ticking again reuses it without a
    // dialog.
    if (on && custom_file_.empty()) {
      choose_custom_file();
      if (custom_file_.empty()) custom_->setChecked(false);
    }
  });
  connect(defaults, &QPushButton::clicked, this, &MiningPage::reset);
  // Without this call the spin boxes would sit at their minimums and no position button would be
  // ticked.
  reset();
}

void MiningPage::reset() {
  // Only depth, cap and every-level come from the defaults; the modifier ticks, position, filters
  // and lengths are set to fixed values here.
  const MiningOptions defaults = window_mining_defaults();
  depth_->setValue(defaults.depth);
  cap_->setValue(static_cast<int>(defaults.max_new_keywords));
  for (QCheckBox* box : {letters_, digits_, chinese_, custom_}) box->setChecked(false);
  // The file is forgotten before the state is redrawn, which empties the path field and hides the
  // count label.
  custom_file_.clear();
  show_custom_file_state();
  suffix_->setChecked(true);
  every_level_->setChecked(defaults.modifiers_every_level);
  include_->clear();
  exclude_->clear();
  min_length_->setValue(0);
  max_length_->setValue(0);
}

// An empty path forgets the file and unticks the box; any other path ticks the box, and the count
// label is refreshed by reading that file.
void MiningPage::set_custom_file(const Text& path) {
  custom_file_ = path;
  custom_->setChecked(!path.empty());
  show_custom_file_state();
}

void MiningPage::choose_custom_file() {
  // name starts as the current file and is handed to file_dialog; it is used only when file_dialog
  // returns true, so a cancel leaves custom_file_ and the box as they were.
  Text name = custom_file_;
  if (!dialogs_.file_dialog(dialog_parent_, FileDialogKind::open, name, "文本文件（*.txt）|*.txt|所有文件（*）|*")) {
    return;
  }
  set_custom_file(name);
}

// The file's name and how many modifiers it holds now (read again when a
// run starts).
void MiningPage::show_custom_file_state() {
  custom_path_->setText(qstring_from_text(custom_file_));
  custom_path_->setToolTip(custom_path_->text());
  // The line under the file takes room only while there is a file to speak of.
  custom_state_->setVisible(!custom_file_.empty());
  if (custom_file_.empty()) {
    custom_state_->clear();
    return;
  }
  // Read with Repeats::drop, the same way options() reads it, so the count shown matches the lines
  // a run would take.
  const std::optional<std::vector<Text>> lines = read_keyword_file(custom_file_, Repeats::drop);
  if (!lines) {
    custom_state_->setText(u("无法读取这个文件"));
  } else {
    custom_state_->setText(u("读到 %1 个修饰词").arg(lines->size()));
  }
}

// Starts from window_mining_defaults(), so any field without a control keeps its default. Returns
// options with an empty problem, or no options and a GBK message; the first failing check wins.
MiningPage::Result MiningPage::options() const {
  MiningOptions options = window_mining_defaults();
  options.depth = depth_->value();
  options.max_new_keywords = cap_->value();
  if (letters_->isChecked()) options.modifiers.push_back(builtin_modifiers("az"));
  if (digits_->isChecked()) options.modifiers.push_back(builtin_modifiers("09"));
  if (chinese_->isChecked()) options.modifiers.push_back(builtin_modifiers("zh"));
  // A ticked box with no file, an unreadable file, or lines that custom_modifiers() turns into no
  // modifiers each stop here.
  if (custom_->isChecked()) {
    if (custom_file_.empty()) return {std::nullopt, gbk("请选择自定义修饰词文件，或者取消勾选“自定义文件”")};
    const std::optional<std::vector<Text>> lines = read_keyword_file(custom_file_, Repeats::drop);
    if (!lines) return {std::nullopt, gbk("无法读取修饰词文件：") + custom_file_};
    ModifierList custom = custom_modifiers(*lines);
    if (custom.modifiers.empty()) return {std::nullopt, gbk("修饰词文件里没有修饰词：") + custom_file_};
    options.modifiers.push_back(std::move(custom));
  }
  // Prefix is tested first and suffix is the fallback, so the result is suffix even if no button
  // were ticked.
  options.position = prefix_->isChecked() ? ModifierPosition::prefix
                     : both_->isChecked() ? ModifierPosition::both
                                          : ModifierPosition::suffix;
  options.modifiers_every_level = every_level_->isChecked();
  options.filter.include = filter_words(include_->text());
  options.filter.exclude = filter_words(exclude_->text());
  options.filter.min_length = min_length_->value();
  options.filter.max_length = max_length_->value();
  // 0 on either side means no bound, so only two set bounds are compared: 5 and 3 fail, while 5
  // and 0 or 5 and 5 pass.
  if (options.filter.min_length > 0 && options.filter.max_length > 0 &&
      options.filter.min_length > options.filter.max_length) {
    return {std::nullopt, gbk("最短长度（") + std::to_string(options.filter.min_length) + gbk(" 字）大于最长长度（") +
                              std::to_string(options.filter.max_length) + gbk(" 字），请改一下过滤设置")};
  }
  return {std::move(options), {}};
}

// session_.mining is written only after options() has succeeded, so a failed apply leaves the
// previous options in place.
bool MiningPage::apply() {
  Result result = options();
  if (!result.options) {
    dialogs_.message_box(dialog_parent_, result.problem, gbk("提示"), MessageButtons::ok, MessageIcon::information);
    return false;
  }
  session_.mining = std::move(*result.options);
  return true;
}

}  // namespace vennorick
