#pragma once
// The start-up question to the update server: is there a newer Vennorick?
// A build without a public key shows a newer version without 立即更新, and
// an offer the updater refused in this run is not shown again.
//
// VersionCheck is owned by the composition root and used on two threads:
// start() runs check_for_update on a detached background thread, which
// hides the busy picture, fetches the update information file and, for a
// newer version, fills in and shows the update panel; the window thread
// reads update_argument() when the user clicks "立即更新". The argument is
// published under a mutex, so the window thread sees the whole text or none.
//
// The pieces that read the update information file are free functions, so
// they can be tested and fuzzed without a window or a server.

#include <memory>
#include <optional>
#include <string_view>

#include "port/window_port.h"
#include "text/text.h"
#include "update/updater/program_version.h"

namespace vennorick {

inline constexpr std::string_view update_entry_start = "[135:";
inline constexpr std::string_view update_file_path = "/gx1.txt";
inline constexpr int update_request_timeout_ms = 3000;
inline constexpr int update_request_attempts = 2;

// The update server's host (and port) this build asks; empty when the build
// names none.
Text configured_update_host();

// The first entry of this program in an update information file: the text
// between "[135:" and the next "]"; empty when there is none.
Text cut_update_entry(std::string_view file_text);

// GBK full-width forms of ASCII characters (Ａ, ０, ＋, ．, ...) and the
// ideographic blank replaced by their half-width counterparts; every other
// character is kept as it is.
Text fold_full_width(std::string_view text);

// The decimal number at the start of text: optional blanks and sign,
// digits with at most one decimal point, an optional exponent. 0 when the
// text does not begin with a number. Locale-independent.
double read_leading_number(std::string_view text);

// A version text as a number: full-width folded, then its leading number.
double read_version_number(std::string_view version);

struct UpdateOffer {
  Text offered;   // the version as written in the entry
  Text argument;  // what follows the entry's last "|"
};

// The offer of an update information file when it names a version newer
// than the current one by more than 1e-7; nullopt otherwise.
std::optional<UpdateOffer> read_update_offer(std::string_view file_text);

// True when this build carries a public key, so that its updater can verify
// an update; without one an update could only fail.
bool update_key_built_in();

// What the check may offer.
struct UpdateOptions {
  // 立即更新 is offered (the button shown) only when an update can succeed.
  bool can_install = false;
  // An update argument the updater refused in this run: not offered again.
  Text refused_argument;
};

// This run's options: the build's key, and the failure the program was
// started with (update_failure.h).
UpdateOptions this_runs_update_options();

class VersionCheck {
 public:
  // host: the update server to ask; empty asks nothing.
  explicit VersionCheck(WindowPort& window, Text host = configured_update_host(),
                        UpdateOptions options = this_runs_update_options());
  // Cuts off a check still running and waits until it has left the window
  // alone for good (a matter of milliseconds). Must run while the window
  // still exists, on the window's thread.
  ~VersionCheck();
  VersionCheck(const VersionCheck&) = delete;
  VersionCheck& operator=(const VersionCheck&) = delete;

  // Runs check_for_update on a new detached thread; false when no thread
  // could be started (the busy picture is then hidden at once).
  bool start();

  // The whole check on the calling thread.
  void check_for_update();

  // Empty until a check has found a newer version.
  Text update_argument() const;

  // Whether 立即更新 is offered at all (UpdateOptions::can_install).
  bool can_install() const;

 private:
  struct Shared;
  static void run(Shared& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vennorick
