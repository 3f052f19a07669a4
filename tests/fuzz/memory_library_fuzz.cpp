// Arbitrary bytes as a library image: loading and export lookups must never
// read or write outside what they own.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/memory_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vennorick::MemoryLibrary;
  MemoryLibrary::Resolver resolver{[](const std::string&) { return std::optional<MemoryLibrary::ModuleHandle>(1); },
                                   [](MemoryLibrary::ModuleHandle, const MemoryLibrary::FunctionRef&) {
                                     return std::optional<std::uint32_t>(0x1000);
                                   }};
  MemoryLibrary lib(resolver, [](std::uintptr_t, std::uint32_t, std::uint32_t, std::uint32_t) { return 1u; });
  if (lib.load_from_memory(std::string_view(reinterpret_cast<const char*>(data), size))) {
    lib.find_export("SkinH_AttachRes");
    lib.find_export("SkinH_Detach");
    lib.find_export("");
  }
  return 0;
}
