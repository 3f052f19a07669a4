#pragma once
// MemoryLibrary: maps a 32-bit Windows library image (PE32) held as bytes
// into memory the object owns, the way the system loader would: headers and
// sections copied, base relocations applied, imports bound, the entry point
// started, exports found by name. It holds at most one image.
//
// A Linux x86-64 process cannot run 32-bit Windows code, so everything that
// would reach outside the image goes through callbacks the caller supplies:
// a resolver for imported modules and functions, and a starter for the entry
// point. The program itself maps nothing; tests supply both.
//
// Every table the walk follows is checked against the mapped image: an image
// whose tables or entry point lie outside it is refused, never followed, and
// an export whose address lies outside it is not found. The mapping is
// readable and writable, not executable, since nothing here executes it.
// Used from one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vennorick {

class MemoryLibrary {
 public:
  using ModuleHandle = std::uint32_t;
  // A function is named by its name or by its ordinal.
  using FunctionRef = std::variant<std::string, std::uint16_t>;

  struct Resolver {
    // The module of that name (already loaded, or loaded now); nullopt when
    // it cannot be had.
    std::function<std::optional<ModuleHandle>(const std::string& name)> module;
    // The address of the function in that module; nullopt when it has none.
    std::function<std::optional<std::uint32_t>(ModuleHandle module, const FunctionRef& function)> function;
  };
  // Calls the entry point at address with (instance, reason, reserved) and
  // returns its result; reason 1 attaches, 0 detaches.
  using Starter = std::function<std::uint32_t(std::uintptr_t entry, std::uint32_t instance, std::uint32_t reason,
                                              std::uint32_t reserved)>;

  MemoryLibrary(Resolver resolver, Starter starter);
  ~MemoryLibrary();
  MemoryLibrary(const MemoryLibrary&) = delete;
  MemoryLibrary& operator=(const MemoryLibrary&) = delete;

  // True when the image is mapped and started; false (nothing mapped) on any
  // failure or when an image is loaded already.
  bool load_from_memory(std::string_view image);
  // Address of the exported function, or 0.
  std::uintptr_t find_export(std::string_view name) const;
  void unload();

  std::uintptr_t base() const { return base_; }
  std::size_t mapped_size() const { return size_; }
  std::uint32_t preferred_base() const { return image_base_; }

 private:
  struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_offset;
  };
  struct Directory {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
  };

  bool parse(std::string_view image);
  bool map(std::string_view image);
  bool relocate();
  bool bind_imports();
  bool start();
  void release();

  // Bounds-checked access to the mapped image.
  bool in_image(std::uint64_t offset, std::uint64_t length) const;
  std::optional<std::uint32_t> read32(std::uint64_t offset) const;
  std::optional<std::string> read_string(std::uint64_t offset) const;

  Resolver resolver_;
  Starter starter_;

  std::uintptr_t base_ = 0;
  std::size_t size_ = 0;

  // Parsed headers, copied out of the image.
  std::vector<std::uint8_t> dos_header_;
  std::vector<std::uint8_t> nt_headers_;
  std::vector<Section> sections_;
  std::uint16_t characteristics_ = 0;
  std::uint32_t image_base_ = 0;
  std::uint32_t entry_point_ = 0;
  std::uint32_t section_alignment_ = 0;
  std::uint32_t header_size_ = 0;
  Directory exports_, imports_, relocations_;
};

}  // namespace vennorick
