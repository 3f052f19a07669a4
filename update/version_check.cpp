#include "update/version_check.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "concurrency/threads.h"
#include "net/http_request.h"
#include "text/text_codec.h"
#include "text/text_cutter.h"

#include "update/update_failure.h"

#ifndef VENNORICK_UPDATE_HOST
#define VENNORICK_UPDATE_HOST ""
#endif
#ifndef VENNORICK_UPDATE_PUBLIC_KEY
#define VENNORICK_UPDATE_PUBLIC_KEY ""
#endif

namespace vennorick {

Text configured_update_host() { return Text(VENNORICK_UPDATE_HOST); }

// The build accepts only an empty key or 64 hexadecimal digits.
bool update_key_built_in() { return std::string_view(VENNORICK_UPDATE_PUBLIC_KEY).size() == 64; }

UpdateOptions this_runs_update_options() {
  UpdateOptions options;
  options.can_install = update_key_built_in();
  if (std::optional<UpdateFailure> failure = remembered_update_failure()) {
    options.refused_argument = std::move(failure->address);
  }
  return options;
}

Text cut_update_entry(std::string_view file_text) { return cut_between(file_text, update_entry_start, "]"); }

Text fold_full_width(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x81 || i + 1 == text.size()) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    char half = 0;
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE && trail != 0xA4 && trail != 0xFE) {
      half = static_cast<char>(trail - 0x80);  // row A3 holds ！ to ｝ in ASCII order
    } else if (lead == 0xA1 && trail == 0xA1) {
      half = ' ';
    } else if (lead == 0xA1 && trail == 0xE7) {
      half = '$';
    } else if (lead == 0xA1 && trail == 0xAB) {
      half = '~';
    }
    if (half != 0) {
      out.push_back(half);
    } else {
      out.append(text.substr(i, 2));
    }
    i += 2;
  }
  return out;
}

double read_leading_number(std::string_view text) {
  std::size_t p = 0;
  auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (p < text.size() && (text[p] == ' ' || (text[p] >= '\t' && text[p] <= '\r'))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
    negative = text[p] == '-';
    ++p;
  }
  // from_chars takes no sign and needs a digit in front of the point.
  std::string number;
  std::size_t mantissa_digits = 0;
  while (digit(p)) {
    number.push_back(text[p++]);
    ++mantissa_digits;
  }
  if (p < text.size() && text[p] == '.') {
    ++p;
    number.push_back('.');
    while (digit(p)) {
      number.push_back(text[p++]);
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return 0.0;
  if (number.front() == '.') number.insert(number.begin(), '0');
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    if (digit(q)) {
      number.push_back('e');
      number.append(text.substr(p + 1, q - p - 1));
      while (digit(q)) number.push_back(text[q++]);
    }
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Like strtod: too large is infinite, too small is zero.
    const std::size_t e = number.find('e');
    const bool tiny = e != std::string::npos && number.find('-', e) != std::string::npos;
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

double read_version_number(std::string_view version) { return read_leading_number(fold_full_width(version)); }

std::optional<UpdateOffer> read_update_offer(std::string_view file_text) {
  const Text entry = cut_update_entry(file_text);
  if (!text_contains(entry, "|")) return std::nullopt;
  Text offered = cut_before_first(entry, "|");
  if (!(read_version_number(offered) - read_version_number(current_version) > 0.0000001)) return std::nullopt;
  return UpdateOffer{std::move(offered), cut_after_last(entry, "|")};
}

struct VersionCheck::Shared {
  WindowPort* window = nullptr;
  Text host;
  UpdateOptions options;
  // Set when the owner goes: no more window calls, the request is cut off.
  std::atomic<bool> gone{false};
  // Checks running on their own threads; the owner waits for them to end.
  std::atomic<int> running{0};
  mutable std::mutex mutex;
  Text argument;
};

VersionCheck::VersionCheck(WindowPort& window, Text host, UpdateOptions options) : shared_(std::make_shared<Shared>()) {
  shared_->window = &window;
  shared_->host = std::move(host);
  shared_->options = std::move(options);
}

VersionCheck::~VersionCheck() {
  shared_->gone = true;
  // A check may be inside a window call; once it has ended none follows.
  // The window keeps serving calls that wait for its thread meanwhile.
  while (shared_->running > 0) {
    shared_->window->process_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool VersionCheck::start() {
  std::shared_ptr<Shared> shared = shared_;
  ++shared->running;
  if (start_thread([shared] {
        run(*shared);
        --shared->running;
      })) {
    return true;
  }
  --shared->running;
  shared_->window->set_visible(Control::图片框_检测新版本, false);
  shared_->window->set_visible(Control::标签_更新中, false);
  return false;
}

void VersionCheck::check_for_update() { run(*shared_); }

Text VersionCheck::update_argument() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->argument;
}

bool VersionCheck::can_install() const { return shared_->options.can_install; }

void VersionCheck::run(Shared& s) {
  if (s.gone) return;
  s.window->set_visible(Control::图片框_检测新版本, false);
  s.window->set_visible(Control::标签_更新中, false);
  if (s.host.empty()) return;

  Text file_text;
  {
    HttpRequest request;
    request.set_abort_flag(&s.gone);
    const Text url = "http://" + s.host + Text(update_file_path);
    for (int attempt = 0; attempt < update_request_attempts && file_text.empty() && !s.gone; ++attempt) {
      request.open(HttpMethod::get, url);
      request.set_timeouts(update_request_timeout_ms);
      // The check's time bounds each exchange as a whole too, not only each
      // wait for data: a server sending a byte now and then is given up.
      request.set_deadline(update_request_timeout_ms);
      request.send();
      file_text = bytes_as_text(request.response_body());
    }
  }
  const std::optional<UpdateOffer> offer = read_update_offer(file_text);
  if (!offer || s.gone) return;
  // The updater has refused it once in this run; it would only fail again.
  if (!s.options.refused_argument.empty() && offer->argument == s.options.refused_argument) return;
  {
    std::lock_guard lock(s.mutex);
    s.argument = offer->argument;
  }
  s.window->set_text(Control::标签_新版本, gbk("官方的新版本：V") + offer->offered);
  s.window->set_text(Control::标签_旧版本, gbk("你现在的版本：V") + Text(current_version));
  s.window->set_visible(Control::超级按钮_立即更新, s.options.can_install);
  s.window->set_visible(Control::分组框_版本检测, true);
}

}  // namespace vennorick
