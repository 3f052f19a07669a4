/*
 * Reads the updater's failure report from the program's arguments and words it for the window. The
 * one failure of this run is kept in a mutex-guarded global, so any thread may set or read it.
 */
#include "update/update_failure.h"

#include <mutex>
#include <string_view>

#include "text/text_codec.h"
#include "update/updater/update_refusal.h"

namespace vennorick {

namespace {

std::mutex failure_mutex;
std::optional<UpdateFailure> failure_of_this_run;

}  // namespace

std::optional<UpdateFailure> read_update_failure(int argc, const char* const* argv) {
  // The condition i + 2 < argc needs both values behind the option. The first occurrence wins, and
  // an option among the last two arguments is ignored.
  for (int i = 1; i + 2 < argc; ++i) {
    if (std::string_view(argv[i]) == updater::update_failed_option) {
      // The address arrives as UTF-8 and is stored as GBK text, while the reason code is kept byte
      // for byte.
      return UpdateFailure{gbk_from_utf8(argv[i + 1]), Text(argv[i + 2])};
    }
  }
  return std::nullopt;
}

Text update_failure_message(const UpdateFailure& failure) {
  using updater::Refusal;
  // This sentence stays for any code that refusal_from_code does not know.
  const char* why = "更新没有完成，旧版本已保留。请到官网下载新版本。";
  if (const std::optional<Refusal> refusal = updater::refusal_from_code(failure.reason)) {
    switch (*refusal) {
      case Refusal::no_key:
        why = "这个版本的程序无法验证更新文件，旧版本已保留。请到官网下载新版本。";
        break;
      case Refusal::download:
        why = "新版本没有下载成功，旧版本已保留。请稍后再试，或到官网下载。";
        break;
      case Refusal::unverified:
        why = "下载的文件没有通过校验，旧版本已保留。请到官网下载新版本。";
        break;
      case Refusal::not_newer:
        why = "服务器提供的版本并不比现在的新，旧版本已保留。";
        break;
      case Refusal::install:
        why = "新版本无法写入程序所在的文件夹，旧版本已保留。";
        break;
    }
  }
  return gbk("更新失败：") + gbk(why);
}

void remember_update_failure(std::optional<UpdateFailure> failure) {
  std::lock_guard lock(failure_mutex);
  failure_of_this_run = std::move(failure);
}

std::optional<UpdateFailure> remembered_update_failure() {
  std::lock_guard lock(failure_mutex);
  return failure_of_this_run;
}

}  // namespace vennorick
