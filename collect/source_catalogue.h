#pragma once
// The 22 suggestion services a collection run can ask, as one constant
// table in the order a task visits them, and the exchange with one service
// for one seed keyword (fetch_source_answer).
//
// The table holds texts as written in the source (ASCII everywhere except
// the labels, which are UTF-8; source_label() gives the GBK form). It is
// constant, so any thread may read it at any time.

#include <array>
#include <atomic>
#include <span>
#include <string_view>

#include "port/window_port.h"
#include "net/http_request.h"
#include "text/text.h"

namespace vennorick {

// Which encoded form of the seed a service expects.
enum class KeywordForm {
  utf8,  // kw_utf8: the encodeURI form
  gbk,   // kw_gbk: the GBK bytes in percent form
};

enum class RefererRule {
  site_home,    // scheme "://" site host, then referer_path
  request_url,  // the request URL itself
};

enum class AnswerDecoding {
  as_received,  // the body up to its first zero byte, taken as GBK
  utf8,         // the body decoded from UTF-8
};

// One step of the clean-up applied to every candidate cut from an answer.
enum class CleanupKind {
  none,               // an unused slot
  remove_all,         // remove every occurrence of literal
  replace_all,        // replace every occurrence of literal by replacement
  keep_before_first,  // when literal occurs: only the text in front of its first occurrence
  keep_after_last,    // only the text behind the last occurrence of literal (empty when absent)
  unescape_unicode,   // undo "\u" escapes
  skip_when_empty,    // an empty candidate goes no further
};

struct CleanupStep {
  CleanupKind kind = CleanupKind::none;
  std::string_view literal = {};
  std::string_view replacement = {};
};

// How the suggestions are cut out of one service's answer.
struct ExtractionRule {
  // Narrowing: the answer is first cut down to the text between these two
  // markers; no narrowing when narrow_start is empty.
  std::string_view narrow_start;
  // When not empty: the start marker used instead of narrow_start when the
  // answer does not contain narrow_start.
  std::string_view narrow_start_alt;
  std::string_view narrow_end;
  // Every piece between these two markers is a candidate.
  std::string_view item_start;
  std::string_view item_end;
  // Applied to each candidate in this order.
  std::array<CleanupStep, 4> cleanup;
};

struct SuggestionSource {
  int order;              // 1 to 22
  std::string_view name;  // short ASCII name (command line)
  Control check_box;
  std::string_view label;  // UTF-8; the text of the result list's source column
  HttpMethod method;
  std::string_view scheme;  // "http" or "https"
  std::string_view request_host;
  std::string_view site_host;
  // GET: the request target is path_prefix + keyword + path_suffix.
  // POST: the target is path_prefix; the body is body_prefix + kw_utf8.
  std::string_view path_prefix;
  std::string_view path_suffix;
  std::string_view body_prefix;
  KeywordForm keyword_form;
  RefererRule referer;
  std::string_view referer_path;  // for RefererRule::site_home
  AnswerDecoding decoding;
  std::string_view validity_marker;  // a usable answer contains it
  ExtractionRule rule;
};

// Sent with every request to every service.
inline constexpr std::string_view suggestion_user_agent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/42.0.2311.152 Safari/537.36";

// The 22 rows, in catalogue order.
std::span<const SuggestionSource> source_catalogue();
// Row 1 to 22.
const SuggestionSource& source_row(int order);
// The row with that short name; null when none.
const SuggestionSource* source_by_name(std::string_view name);
// The label as the program's GBK text.
const Text& source_label(const SuggestionSource& source);

// What one attempt sends.
struct SourceRequest {
  HttpMethod method = HttpMethod::get;
  Text url;
  Text referer;
  Bytes body;  // empty for GET
};

SourceRequest build_source_request(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk);

// A response body as answer text, by the row's decoding.
Text decode_answer(const SuggestionSource& source, const Bytes& body);

// What the attempts of one fetch_source_answer came to.
struct AttemptCounts {
  int requests = 0;
  int answered = 0;  // an answer of any HTTP status
  int no_connection = 0;
  int timed_out = 0;
  int too_large = 0;
  int other_failures = 0;

  void count(const HttpOutcome& outcome);
};

// Asks the service for the seed's suggestions with request: at most two
// attempts, a second one only when the first answer lacks the validity
// marker. Returns the answer of the last attempt made (possibly empty).
// When abort is set, no further attempt starts and the result is empty.
// Each attempt is counted in counts when given.
Text fetch_source_answer(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk,
                         HttpRequest& request, const std::atomic<bool>* abort = nullptr,
                         AttemptCounts* counts = nullptr);

}  // namespace vennorick
