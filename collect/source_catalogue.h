#pragma once
// The suggestion services a collection run can ask, and the exchange with
// one service for one seed keyword (fetch_source_answer).
//
// The catalogue is data: the built-in source file (collect/sources.toml,
// compiled into the program) holds the 22 rows of the window's check boxes
// in their order, then the source pack (newer endpoints, off unless chosen
// by name). A user source file can add sources and change any field of any
// row (collect/source_file.h). Texts are kept as written in the file
// (UTF-8); source_label() gives a label's GBK form.
//
// Threads: the catalogue is read freely by any thread. It changes only
// through load_user_sources() and reset_source_catalogue(), which each
// front end calls once at start-up before any run; they are not safe
// against running collections or any other reader, and they invalidate
// every reference into the catalogue.

#include <atomic>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_request.h"
#include "port/window_port.h"
#include "text/text.h"

namespace vennorick {

// Which encoded form of the seed a service expects.
enum class KeywordForm {
  utf8,  // kw_utf8: the encodeURI form
  gbk,   // kw_gbk: the GBK bytes in percent form
};

enum class RefererRule {
  fixed,        // referer_url
  request_url,  // the request URL itself
  none,         // no Referer header
};

enum class AnswerDecoding {
  as_received,  // the body up to its first zero byte, taken as GBK/GB18030 (0x80 as the euro sign)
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
  std::string literal = {};      // GBK (ASCII in every built-in row)
  std::string replacement = {};  // GBK
};

enum class ExtractionKind {
  markers,  // pieces between text markers
  json,     // strings at a path of a JSON or JSONP answer
};

// How the suggestions are cut out of one service's answer.
struct ExtractionRule {
  ExtractionKind kind = ExtractionKind::markers;
  // markers: the answer is first cut down to the text between these two
  // markers; no narrowing when narrow_start is empty.
  std::string narrow_start;
  // When not empty: the start marker used instead of narrow_start when the
  // answer does not contain narrow_start.
  std::string narrow_start_alt;
  std::string narrow_end;
  // Every piece between these two markers is a candidate.
  std::string item_start;
  std::string item_end;
  // json: the path to the suggestion strings ("g[].q", "[1][]"; see
  // collect/json_extraction.h), and characters (UTF-8, one each) removed
  // from every string found.
  std::string json_path;
  std::vector<std::string> json_remove;
  // Applied to each candidate in this order (both kinds).
  std::vector<CleanupStep> cleanup;
};

struct SuggestionSource {
  int order = 0;                        // 1-based place in the catalogue; 1 to 22 are the check-box rows
  std::string name;                     // short ASCII name (command line)
  Control check_box = Control::count_;  // count_ for a source without a box
  std::string label;                    // UTF-8; the text of the result list's source column
  Text label_gbk;
  std::string group;  // "all" (the 22 rows), "pack" or "user"
  HttpMethod method = HttpMethod::get;
  std::string scheme;  // "http" or "https"
  std::string request_host;
  // GET: the request target is path_prefix + keyword + path_suffix.
  // POST: the target is path_prefix + path_suffix; the body is
  // body_prefix + kw_utf8 + body_suffix. "{random32}" anywhere in them
  // becomes 32 random letters and digits at every request.
  std::string path_prefix;
  std::string path_suffix;
  std::string body_prefix;
  std::string body_suffix;
  KeywordForm keyword_form = KeywordForm::utf8;
  RefererRule referer = RefererRule::none;
  std::string referer_url;                                   // for RefererRule::fixed
  std::string user_agent;                                    // sent as User-Agent
  std::vector<std::pair<std::string, std::string>> headers;  // further request headers
  AnswerDecoding decoding = AnswerDecoding::utf8;
  // A usable answer contains it; for a JSON source a usable answer is also
  // JSON (or JSONP), and the marker may be empty.
  std::string validity_marker;
  // A final address containing one of these, or an answer body containing
  // one of those, is a blocked request (a captcha or anti-robot page), as
  // is any answer of HTTP status 403 or 429.
  std::vector<std::string> blocked_urls;
  std::vector<std::string> blocked_bodies;
  ExtractionRule rule;
  // How politely its host is asked (collect/host_gate.h); the run's
  // RequestLimits give what a source leaves unset.
  int per_host = 0;      // requests under way to its host at most; 0: the run's
  int interval_ms = -1;  // least time between two requests to its host; -1: the run's
  int jitter_ms = -1;    // up to this much added at random to each interval; -1: the run's

  bool has_check_box() const { return check_box != Control::count_; }
};

// The User-Agent of the 22 rows, as they have always sent it.
inline constexpr std::string_view suggestion_user_agent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/42.0.2311.152 Safari/537.36";

// The 22 check-box rows of the active catalogue, in catalogue order: what
// the window shows and what "all" means. A user file may have changed them.
std::span<const SuggestionSource> source_catalogue();
// The whole active catalogue: the 22 rows, the source pack, then the
// sources a user file added. A SourceSelection for a run is this size.
std::span<const SuggestionSource> all_sources();
// Row 1 to all_sources().size() (row 1 when out of range).
const SuggestionSource& source_row(int order);
// The source with that short name; null when none.
const SuggestionSource* source_by_name(std::string_view name);
// The label as the program's GBK text.
const Text& source_label(const SuggestionSource& source);

// The built-in source file's text (UTF-8 TOML), as compiled in.
std::string_view builtin_source_file();
// Where a user keeps a source file: $XDG_CONFIG_HOME/vennorick/sources.toml,
// or ~/.config/vennorick/sources.toml without XDG_CONFIG_HOME. Empty when
// neither names a folder.
std::string default_user_source_path();
// Reads the source file at path over the built-in catalogue and makes the
// result the active catalogue. On any fault (unreadable file, TOML syntax,
// an unknown or wrong field) error names the file, the line and the field,
// the built-in catalogue stays active, and the result is false. Not
// thread-safe: call once at start-up, before any collection starts.
bool load_user_sources(const std::string& path, std::string& error);
// The same over text already read; file_name is for messages.
bool load_user_sources_text(std::string_view text, const std::string& file_name, std::string& error);
// Back to the built-in catalogue (same thread rules as above).
void reset_source_catalogue();

// What one attempt sends.
struct SourceRequest {
  HttpMethod method = HttpMethod::get;
  Text url;
  Text referer;  // empty: none sent
  Bytes body;    // empty for GET
};

SourceRequest build_source_request(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk);

// A response body as answer text, by the source's decoding. For a JSON
// source the answer text is UTF-8 (what the JSON reader takes); for a
// marker source it is GBK.
Text decode_answer(const SuggestionSource& source, const Bytes& body);

// True when answer (from decode_answer) is one the source's rule can use:
// it holds the validity marker, and for a JSON source it is JSON or JSONP.
bool answer_usable(const SuggestionSource& source, std::string_view answer);

// True when an exchange met an anti-robot wall: HTTP 403 or 429, a final
// address with one of the source's blocked_urls, or a body with one of its
// blocked_bodies.
bool exchange_blocked(const SuggestionSource& source, const HttpOutcome& outcome, std::string_view body);

// What the attempts of one fetch_source_answer came to.
struct AttemptCounts {
  int requests = 0;
  int answered = 0;  // an answer of any HTTP status
  int no_connection = 0;
  int timed_out = 0;
  int too_large = 0;
  int other_failures = 0;
  // Kinds of answers, each also counted in answered (blocked may also be a
  // failed hop after a redirect to a captcha page).
  int http_errors = 0;  // status 400 or above, not blocked
  int blocked = 0;
  int usable = 0;         // the last answer could be used (answer_usable) and was not blocked
  int no_proxy_left = 0;  // not sent: every proxy of the run was set aside (counted as no connection)
  long last_status = 0;

  void count(const HttpOutcome& outcome);
  // Adds another attempt's counts; the last status is the later answer's.
  void add(const AttemptCounts& other);
};

// Asks the service for the seed's suggestions with request: at most two
// attempts, a second one only when the first answer is not usable (lacks
// the validity marker, or is no JSON for a JSON source); whether an answer
// was blocked or of HTTP status 400 or above decides neither this nor what
// is cut from it. Returns the answer
// of the last attempt made (possibly empty). When abort is set, no further
// attempt starts and the result is empty. Each attempt is counted in counts
// when given. attempts_wanted 1 asks once whatever the answer.
Text fetch_source_answer(const SuggestionSource& source, const Text& kw_utf8, const Text& kw_gbk, HttpRequest& request,
                         const std::atomic<bool>* abort = nullptr, AttemptCounts* counts = nullptr,
                         int attempts_wanted = 2);

}  // namespace vennorick
