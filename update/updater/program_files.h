#pragma once
// What the updater does to the program on disk and to its processes.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vennorick::updater {

// The directory the running updater lives in; empty when unknown.
std::string own_directory();

// Waits until process pid has ended, at most for limit. True when it has:
// no such process, only a zombie left, or the id now belongs to another
// user's process.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// Replaces the file at path by bytes without ever leaving it half written:
// the bytes go to a new file in the same directory, are synced and made
// executable, and that file is renamed over path. On failure (reason in
// error) path is as it was.
bool install_file(const std::string& path, std::string_view bytes, std::string& error);

// Starts path as a new process with arguments (after argv[0]) without
// waiting for it.
bool start_program(const std::string& path, const std::vector<std::string>& arguments, std::string& error);

}  // namespace vennorick::updater
