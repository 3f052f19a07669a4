#include "collect/source_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "collect/json_extraction.h"
#include "collect/source_file.h"
#include "text/text_codec.h"
#include "text/text_cutter.h"

namespace vennorick {

// Generated at build time from collect/sources.toml.
std::string_view embedded_source_file();

namespace {

constexpr const char* builtin_file_name = "built-in sources.toml";

std::vector<SuggestionSource> read_builtin() {
  std::vector<SuggestionSource> catalogue;
  std::string error;
  if (!read_source_file(embedded_source_file(), builtin_file_name, catalogue, true, error)) {
    // A build whose own file is broken must not run at all.
    std::fprintf(stderr, "vennorick: %s\n", error.c_str());
    std::abort();
  }
  return catalogue;
}

const std::vector<SuggestionSource>& builtin() {
  static const std::vector<SuggestionSource> catalogue = read_builtin();
  return catalogue;
}

std::vector<SuggestionSource>& active() {
  static std::vector<SuggestionSource> catalogue = builtin();
  return catalogue;
}

Text joined(std::initializer_list<std::string_view> parts) {
  Text out;
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

// "{random32}" as 32 random letters and digits.
void fill_random_tokens(Text& text) {
  constexpr std::string_view token = "{random32}";
  std::size_t at = text.find(token);
  if (at == Text::npos) return;
  static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
  for (; at != Text::npos; at = text.find(token, at)) {
    std::string made(32, '0');
    for (char& c : made) c = alphabet[pick(random)];
    text.replace(at, token.size(), made);
    at += made.size();
  }
}

bool contains_any(std::string_view text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (!part.empty() && text.find(part) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::span<const SuggestionSource> source_catalogue() {
  return std::span<const SuggestionSource>(active()).first(static_cast<std::size_t>(source_count));
}

std::span<const SuggestionSource> all_sources() { return active(); }

const SuggestionSource& source_row(int order) {
  const std::vector<SuggestionSource>& rows = active();
  if (order < 1 || order > static_cast<int>(rows.size())) order = 1;
  return rows[order - 1];
}

const SuggestionSource* source_by_name(std::string_view name) {
  for (const SuggestionSource& source : active()) {
    if (source.name == name) return &source;
  }
  return nullptr;
}

const Text& source_label(const SuggestionSource& source) { return source.label_gbk; }

std::string_view builtin_source_file() { return embedded_source_file(); }

std::string default_user_source_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/vennorick/sources.toml";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config/vennorick/sources.toml";
  return {};
}

bool load_user_sources_text(std::string_view text, const std::string& file_name, std::string& error) {
  std::vector<SuggestionSource> catalogue = builtin();
  if (!read_source_file(text, file_name, catalogue, false, error)) {
    active() = builtin();
    return false;
  }
  active() = std::move(catalogue);
  return true;
}

bool load_user_sources(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ":0: cannot read the file";
    active() = builtin();
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = path + ":0: cannot read the file";
    active() = builtin();
    return false;
  }
  return load_user_sources_text(text.str(), path, error);
}

void reset_source_catalogue() { active() = builtin(); }

SourceRequest build_source_request(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk) {
  SourceRequest request;
  request.method = source.method;
  const Text& keyword = source.keyword_form == KeywordForm::gbk ? kw_gbk : kw_utf8;
  if (source.method == HttpMethod::get) {
    request.url = joined({source.scheme, "://", source.request_host, source.path_prefix, keyword, source.path_suffix});
  } else {
    request.url = joined({source.scheme, "://", source.request_host, source.path_prefix, source.path_suffix});
    request.body = joined({source.body_prefix, kw_utf8, source.body_suffix});
    fill_random_tokens(request.body);
  }
  fill_random_tokens(request.url);
  switch (source.referer) {
    case RefererRule::fixed:
      request.referer = source.referer_url;
      break;
    case RefererRule::request_url:
      request.referer = request.url;
      break;
    case RefererRule::none:
      break;
  }
  return request;
}

Text decode_answer(const SuggestionSource& source, const Bytes& body) {
  // A GBK body ends at a zero byte; its 0x80 is code page 936's euro sign.
  const auto as_text = [&body] { return text_from_cp936(std::string_view(body).substr(0, body.find('\0'))); };
  if (source.rule.kind == ExtractionKind::json) {
    // The JSON reader takes UTF-8.
    if (source.decoding == AnswerDecoding::as_received) return utf8_from_gbk(as_text());
    return body;
  }
  if (source.decoding == AnswerDecoding::as_received) return as_text();
  return decode_bytes(body);  // drops zero characters: a Text holds none
}

bool answer_usable(const SuggestionSource& source, std::string_view answer) {
  if (source.rule.kind == ExtractionKind::json) {
    if (json_in_answer(answer).empty()) return false;
    return source.validity_marker.empty() ||
           answer.find(utf8_from_gbk(source.validity_marker)) != std::string_view::npos;
  }
  return text_contains(answer, source.validity_marker);
}

bool exchange_blocked(const SuggestionSource& source, const HttpOutcome& outcome, std::string_view body) {
  if (outcome.failure == HttpFailure::none && (outcome.status == 403 || outcome.status == 429)) return true;
  if (contains_any(outcome.final_url, source.blocked_urls)) return true;
  return outcome.failure == HttpFailure::none && contains_any(body, source.blocked_bodies);
}

void AttemptCounts::add(const AttemptCounts& other) {
  requests += other.requests;
  answered += other.answered;
  no_connection += other.no_connection;
  timed_out += other.timed_out;
  too_large += other.too_large;
  other_failures += other.other_failures;
  http_errors += other.http_errors;
  blocked += other.blocked;
  usable += other.usable;
  no_proxy_left += other.no_proxy_left;
  if (other.answered > 0) last_status = other.last_status;
}

void AttemptCounts::count(const HttpOutcome& outcome) {
  ++requests;
  switch (outcome.failure) {
    case HttpFailure::none:
      ++answered;
      last_status = outcome.status;
      break;
    case HttpFailure::no_connection:
      ++no_connection;
      break;
    case HttpFailure::timed_out:
      ++timed_out;
      break;
    case HttpFailure::too_large:
      ++too_large;
      break;
    case HttpFailure::aborted:
    case HttpFailure::other:
      ++other_failures;
      break;
  }
}

Text fetch_source_answer(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk, HttpRequest& request,
                         const std::atomic<bool>* abort, AttemptCounts* counts, int attempts_wanted) {
  const Text user_agent(source.user_agent);
  Text answer;
  bool usable = false;
  bool blocked = false;
  for (int attempt = 1; attempt <= attempts_wanted; ++attempt) {
    if (abort && abort->load(std::memory_order_relaxed)) return Text();
    // Built for each attempt: a generated part ("{random32}") is new each time.
    const SourceRequest exchange = build_source_request(source, kw_utf8, kw_gbk);
    request.open(exchange.method, exchange.url);
    if (!exchange.referer.empty()) request.set_referer(exchange.referer);
    request.set_user_agent(user_agent);
    for (const auto& [name, value] : source.headers) request.set_header(name, value);
    if (exchange.method == HttpMethod::get) {
      request.send();
    } else {
      request.send(exchange.body);
    }
    const HttpOutcome outcome = request.last_outcome();
    const Bytes body = request.take_response_body();
    blocked = exchange_blocked(source, outcome, body);
    if (counts) {
      counts->count(outcome);
      if (blocked) {
        ++counts->blocked;
      } else if (outcome.failure == HttpFailure::none && outcome.status >= 400) {
        ++counts->http_errors;
      }
    }
    answer = decode_answer(source, body);
    usable = answer_usable(source, answer);
    if (usable) break;
  }
  if (abort && abort->load(std::memory_order_relaxed)) return Text();
  // A captcha answer may well be JSON; it still brought nothing to use.
  if (counts && usable && !blocked) ++counts->usable;
  return answer;
}

}  // namespace vennorick
