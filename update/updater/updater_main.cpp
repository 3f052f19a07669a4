// VXupdate: replaces the Vennorick program file by a newer one and starts it.
//
// Vennorick writes this program to D + "/VXupdate.exe" and starts it with
// one argument, "<address>,<program file name>,<window handle>,<process id>",
// then closes its window and ends. The updater
//   1. waits (at most 30 s) for that process to end,
//   2. downloads <address> and its detached Ed25519 signature <address>.sig
//      (64 raw bytes) over http or https,
//   3. checks the signature against the public key built into it,
//   4. only then writes the new file beside the program, syncs it, makes it
//      executable and renames it over D + "/" + <program file name>,
//   5. starts the program.
// On any failure after the wait the old program file is left as it was and
// started again; what failed is written to standard error.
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
#include <string>

#include <curl/curl.h>

#include "update/updater/download.h"
#include "update/updater/program_files.h"
#include "update/updater/signature.h"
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

enum Exit { installed = 0, installed_not_started = 1, bad_command = 2, still_running = 3, kept_old = 4,
            kept_old_not_started = 5 };

void say(const std::string& message) { std::fprintf(stderr, "VXupdate: %s\n", message.c_str()); }

// The update itself; empty when the new program is in place, else what failed.
std::string fetch_and_install(const std::string& address, const std::string& program) {
  std::string error;
  const std::string key = public_key_from_hex(VENNORICK_UPDATE_PUBLIC_KEY, error);
  if (key.empty()) return error;
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "there is no program file " + program;

  std::string file;
  if (!download(address, max_program_bytes, file, error)) return "downloading " + address + " failed: " + error;
  if (file.empty()) return "the file at " + address + " is empty";
  std::string signature;
  const std::string signature_address = address + ".sig";
  if (!download(signature_address, max_signature_bytes, signature, error)) {
    return "downloading the signature " + signature_address + " failed: " + error;
  }
  if (signature.size() != 64) {
    return "the signature " + signature_address + " holds " + std::to_string(signature.size()) +
           " bytes, not the 64 of an Ed25519 signature";
  }
  if (!signature_valid(file, signature, key)) return "the signature does not match the file at " + address;
  if (!install_file(program, file, error)) return error;
  return std::string();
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
    say("process " + std::to_string(command->process_id) + " was still running after " +
        std::to_string(limit.count()) + " ms; nothing was changed");
    return still_running;
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string failure = fetch_and_install(command->address, program);
  curl_global_cleanup();

  if (failure.empty()) {
    if (!start_program(program, error)) {
      say("the new program is installed, but " + error);
      return installed_not_started;
    }
    return installed;
  }
  say(failure + "; the old program is kept");
  if (!start_program(program, error)) {
    say(error);
    return kept_old_not_started;
  }
  return kept_old;
}
