// VXupdate: replaces the Vennorick program file by a newer one and starts it.
//
// Vennorick writes this program to D + "/VXupdate.exe" and starts it with
// one argument, "<address>,<program file name>,<window handle>,<process id>",
// then closes its window and ends. The updater
//   1. waits (at most 30 s) for that process to end,
//   2. downloads the release's manifest <address>.manifest and its detached
//      Ed25519 signature <address>.manifest.sig (64 raw bytes) over http or
//      https (see manifest.h for the format),
//   3. checks the signature against the public key built into it, and that
//      the manifest names the file at <address> and a version newer than
//      this program's own,
//   4. downloads <address> and checks its size and SHA-256 against the
//      manifest,
//   5. only then writes the new file beside the program, syncs it, makes it
//      executable and renames it over D + "/" + <program file name>,
//   6. starts the program.
// On any failure after the wait the old program file is left as it was and
// started again with the arguments "--update-failed <address> <reason>"
// (update_refusal.h), so that it can say why and not offer the same update
// again; what failed is also written to standard error.
//
// Exit status:
//   0  the new program was installed and started
//   1  the new program was installed but could not be started
//   2  the command line was not understood; nothing was done
//   3  the program was still running at the end of the wait; nothing was
//      changed or started
//   4  the update failed; the old program was kept and started again
//   5  the update failed and the old program could not be started either

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "update/updater/download.h"
#include "update/updater/manifest.h"
#include "update/updater/program_files.h"
#include "update/updater/program_version.h"
#include "update/updater/signature.h"
#include "update/updater/update_refusal.h"
#include "update/updater/updater_command.h"

#ifndef VENNORICK_UPDATE_PUBLIC_KEY
#define VENNORICK_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VENNORICK_UPDATER_WAIT_MS
#define VENNORICK_UPDATER_WAIT_MS 30000
#endif

namespace {

using namespace vennorick::updater;

constexpr std::size_t max_program_bytes = 256u << 20;
constexpr std::size_t max_signature_bytes = 4096;
constexpr std::size_t max_manifest_bytes = 4096;

enum Exit {
  installed = 0,
  installed_not_started = 1,
  bad_command = 2,
  still_running = 3,
  kept_old = 4,
  kept_old_not_started = 5
};

void say(const std::string& message) { std::fprintf(stderr, "VXupdate: %s\n", message.c_str()); }

struct Failure {
  Refusal refusal;
  std::string message;
};

// The update itself; nullopt when the new program is in place.
std::optional<Failure> fetch_and_install(const std::string& address, const std::string& program) {
  std::string error;
  const std::string key = public_key_from_hex(VENNORICK_UPDATE_PUBLIC_KEY, error);
  if (key.empty()) return Failure{Refusal::no_key, error};
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Failure{Refusal::install, "there is no program file " + program};
  }

  // The manifest first: nothing else is fetched for an unsigned release.
  std::string manifest_text;
  const std::string manifest_address = address + std::string(manifest_suffix);
  if (!download(manifest_address, max_manifest_bytes, manifest_text, error)) {
    return Failure{Refusal::download, "downloading the manifest " + manifest_address + " failed: " + error};
  }
  std::string signature;
  const std::string signature_address = address + std::string(manifest_signature_suffix);
  if (!download(signature_address, max_signature_bytes, signature, error)) {
    return Failure{Refusal::download, "downloading the signature " + signature_address + " failed: " + error};
  }
  if (signature.size() != 64) {
    return Failure{Refusal::unverified, "the signature " + signature_address + " holds " +
                                            std::to_string(signature.size()) +
                                            " bytes, not the 64 of an Ed25519 signature"};
  }
  if (!signature_valid(manifest_text, signature, key)) {
    return Failure{Refusal::unverified, "the signature does not match the manifest " + manifest_address};
  }
  const std::optional<Manifest> manifest = parse_manifest(manifest_text, error);
  if (!manifest) return Failure{Refusal::unverified, error};
  if (manifest->file != file_name_of_address(address)) {
    return Failure{Refusal::unverified, "the manifest is for the file \"" + manifest->file + "\", not for " + address};
  }
  const std::optional<int> order = compare_versions(manifest->version, vennorick::current_version);
  if (!order || *order <= 0) {
    return Failure{Refusal::not_newer, "the manifest's version " + manifest->version +
                                           " is not newer than this program's " +
                                           std::string(vennorick::current_version)};
  }
  if (manifest->size == 0 || manifest->size > max_program_bytes) {
    return Failure{Refusal::unverified,
                   "the manifest's size " + std::to_string(manifest->size) + " is not the size of a program file"};
  }

  std::string file;
  // One byte more than announced shows a file that is too large.
  if (!download(address, static_cast<std::size_t>(manifest->size) + 1, file, error)) {
    return Failure{Refusal::download, "downloading " + address + " failed: " + error};
  }
  if (file.size() != manifest->size) {
    return Failure{Refusal::unverified, "the file at " + address + " holds " + std::to_string(file.size()) +
                                            " bytes, the manifest says " + std::to_string(manifest->size)};
  }
  if (sha256_hex(file) != manifest->sha256) {
    return Failure{Refusal::unverified, "the SHA-256 of the file at " + address + " differs from the manifest's"};
  }
  if (!install_file(program, file, error)) return Failure{Refusal::install, error};
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing the old program had open (its instance lock above all) may be
  // held on by the updater or the program it starts.
  ::close_range(3, ~0U, 0);

  if (argc != 2) {
    say("usage: VXupdate <address>,<program file name>,<window handle>,<process id>");
    return bad_command;
  }
  std::string error;
  const auto command = parse_updater_command(argv[1], error);
  if (!command) {
    say(error);
    return bad_command;
  }
  const std::string dir = own_directory();
  if (dir.empty()) {
    say("cannot tell which directory the updater is in");
    return bad_command;
  }
  const std::string program = dir + "/" + command->program_file_name;

  const auto limit = std::chrono::milliseconds(VENNORICK_UPDATER_WAIT_MS);
  if (!wait_for_exit(command->process_id, limit)) {
    say("process " + std::to_string(command->process_id) + " was still running after " + std::to_string(limit.count()) +
        " ms; nothing was changed");
    return still_running;
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::optional<Failure> failure = fetch_and_install(command->address, program);
  curl_global_cleanup();

  if (!failure) {
    if (!start_program(program, {}, error)) {
      say("the new program is installed, but " + error);
      return installed_not_started;
    }
    return installed;
  }
  say(failure->message + "; the old program is kept");
  const std::vector<std::string> tell{std::string(update_failed_option), command->address,
                                      std::string(refusal_code(failure->refusal))};
  if (!start_program(program, tell, error)) {
    say(error);
    return kept_old_not_started;
  }
  return kept_old;
}
