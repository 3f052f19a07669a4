/*
 * Tests how the program picks its work directory. Each per_user_work_dir case runs in a fresh
 * scratch folder, with EnvOverride pointing XDG_RUNTIME_DIR and TMPDIR into it. Each chosen folder
 * is checked to be a real directory of mode 0700. program_paths_for splits a program file into
 * folder and name and prefers the program's folder as work dir, falling back to the per-user one.
 * running_program_file is compared with /proc/self/exe.
 */
#include "shell/program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace vennorick {
namespace {

using test::exists;
using test::ScratchDir;
using test::write_file;

// Sets (or unsets) an environment variable for a scope.
class EnvOverride {
 public:
  // Saves the current value, if any, before changing it, so the destructor can put it back or
  // unset it again.
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  // Holds the caller's pointer, so the name must outlive the override; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// lstat, so a link reports its own mode rather than its target's; if lstat fails, st stays zeroed
// and the mode reads 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PerUserWorkDir, PicksAPrivateFolderAndNeverOneSomeoneElseControls) {
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* name;
    // Prepares runtime/ and temp/ inside the scratch folder; returns the
    // XDG_RUNTIME_DIR value to use (nullopt: unset).
    std::function<std::optional<std::string>(const ScratchDir&)> prepare;
    std::string expected;  // relative to the scratch folder; "" for none
  };
  // Without a usable runtime folder, the result falls back to temp/vennorick-<uid> under TMPDIR. A
  // folder found open to others is narrowed to 0700, and a link in its place is not used. When
  // both names are taken by plain files, the result is empty.
  const Case cases[] = {
      {"runtime dir set", [](const ScratchDir& d) { return d / "runtime"; }, "runtime/vennorick"},
      {"runtime dir unset", [](const ScratchDir&) { return std::nullopt; }, "temp/vennorick-" + uid},
      {"runtime dir relative", [](const ScratchDir&) { return std::string("runtime"); }, "temp/vennorick-" + uid},
      {"runtime dir missing", [](const ScratchDir& d) { return d / "nowhere"; }, "temp/vennorick-" + uid},
      {"runtime dir is a file",
       [](const ScratchDir& d) {
         write_file(d / "plain", "");
         return d / "plain";
       },
       "temp/vennorick-" + uid},
      {"our folder open to others is narrowed",
       [](const ScratchDir& d) {
         ::mkdir((d / "runtime/vennorick").c_str(), 0777);
         ::chmod((d / "runtime/vennorick").c_str(), 0777);
         return d / "runtime";
       },
       "runtime/vennorick"},
      {"a link in place of the folder is not followed",
       [](const ScratchDir& d) {
         std::filesystem::create_directory(d / "elsewhere");
         std::filesystem::create_directory_symlink(d / "elsewhere", d / "runtime/vennorick");
         return d / "runtime";
       },
       "temp/vennorick-" + uid},
      {"no usable place at all",
       [uid](const ScratchDir& d) {
         write_file(d / ("temp/vennorick-" + uid), "");
         write_file(d / "runtime/vennorick", "");
         return d / "runtime";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "runtime");
    std::filesystem::create_directory(dir / "temp");
    std::optional<std::string> runtime = c.prepare(dir);
    // Declared after prepare ran, so both overrides end and restore the environment before the
    // scratch folder is removed.
    EnvOverride xdg("XDG_RUNTIME_DIR", runtime);
    EnvOverride tmp("TMPDIR", dir / "temp");

    Text work_dir = per_user_work_dir();
    if (c.expected.empty()) {
      EXPECT_EQ(work_dir, "");
      continue;
    }
    EXPECT_EQ(work_dir, dir / c.expected);
    EXPECT_EQ(mode_of(work_dir), 0700u);
    // symlink_status does not follow links, so a link to a directory fails this check.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(work_dir)));
    // Checks that nothing is written through the link placed in the link case.
    EXPECT_FALSE(exists(dir / "elsewhere/zerbo.db"));
  }
}

TEST(ProgramPaths, WorkDirIsTheProgramDirWhenWritableElseTheUserFolder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "runtime");
  EnvOverride xdg("XDG_RUNTIME_DIR", dir / "runtime");
  struct Case {
    std::string program_file;
    std::string program_dir, file_name, work_dir;
  };
  // A program in the writable scratch folder works there; one in a missing folder, or at the root,
  // falls back to runtime/vennorick.
  const Case cases[] = {
      {dir / "vennorick", dir.path(), "vennorick", dir.path()},
      {dir / "not there/vennorick", dir / "not there", "vennorick", dir / "runtime/vennorick"},
      {"/vennorick", "", "vennorick", dir / "runtime/vennorick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program_file);
    ProgramPaths paths = program_paths_for(c.program_file);
    EXPECT_EQ(paths.program_dir, c.program_dir);
    EXPECT_EQ(paths.program_file_name, c.file_name);
    EXPECT_EQ(paths.work_dir, c.work_dir);
  }
}

TEST(ProgramPaths, RunningProgramIsFoundThroughTheKernel) {
  Text file = running_program_file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.front(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(file, "/proc/self/exe"));
}

}  // namespace
}  // namespace vennorick
