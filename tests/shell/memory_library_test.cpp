// MemoryLibrary against small synthetic PE32 images built here: headers, one
// data section holding an export table, an import table and relocation
// blocks.

#include <sys/mman.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/memory_library.h"

namespace vennorick {
namespace {

// Image base written into the optional header. Every absolute pointer in the section is built as
// this base plus an offset, so a load elsewhere must shift each one by the difference.
constexpr std::uint32_t preferred_base = 0x30000000;
constexpr std::uint32_t section_rva = 0x1000;
// File alignment stored in the optional header; header_size and section_size are both multiples of
// it (0x400 = 2 × 0x200).
constexpr std::uint32_t file_alignment = 0x200;
// Size of the headers in the file and the raw offset of the only section, so section byte n sits
// at file offset 0x400 + n and the built file is 0x800 bytes.
constexpr std::uint32_t header_size = 0x400;

// Offsets inside the data section.
constexpr std::uint32_t export_dir_at = 0x000;
// Export address table: two RVAs, 0x1111 then 0x1222.
constexpr std::uint32_t function_table_at = 0x040;
// Export name table: two RVAs pointing at the strings at names_at and names_at + 16.
constexpr std::uint32_t name_table_at = 0x060;
constexpr std::uint32_t names_at = 0x080;
// Import descriptors are 20 bytes each; the second starts at 0x114 and, when unused, stays zero
// and ends the list.
constexpr std::uint32_t import_desc_at = 0x100;
constexpr std::uint32_t module_name_at = 0x140;
// Import address table of the first module: a name entry, an ordinal entry, then a zero entry at
// 0x168 that ends it; binding overwrites the first two with resolved addresses.
constexpr std::uint32_t iat_at = 0x160;
// Hint/name entry: a two-byte hint left at zero, then the name at +2.
constexpr std::uint32_t hint_name_at = 0x180;
constexpr std::uint32_t second_module_name_at = 0x1A0;
// One-entry table for the second module, ended by the zero word at 0x1C4.
constexpr std::uint32_t second_iat_at = 0x1C0;
constexpr std::uint32_t second_hint_name_at = 0x1D0;
constexpr std::uint32_t pointer_at = 0x200;  // holds an absolute address
// Two more absolute pointers that only the optional second relocation block names, so they show
// whether the block walk went past the first block.
constexpr std::uint32_t second_pointer_at = 0x208;
constexpr std::uint32_t third_pointer_at = 0x20C;
// Base relocation blocks sit here: an 8-byte header (page RVA, block size) followed by 2-byte
// entries.
constexpr std::uint32_t reloc_at = 0x300;
constexpr std::uint32_t section_size = 0x400;
// Entry point RVA 0x13F0, inside the mapped section near its end.
constexpr std::uint32_t entry_rva = section_rva + 0x3F0;
// Equals the SizeOfImage written by build_image (section_rva + 0x1000); tests use it as the bound
// for entry points and export addresses.
constexpr std::uint32_t mapped_size = 0x2000;

// Little-endian 16-bit store; the caller keeps at + 1 inside s.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
// Little-endian 32-bit store, low byte first: put32(s, 0, 0x30000000) writes 00 00 00 30.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Copies text and a terminating NUL, so text.size() + 1 bytes from at must lie within s.
void put_text(std::string& s, std::size_t at, std::string_view text) {
  std::memcpy(s.data() + at, text.data(), text.size());
  s[at + text.size()] = '\0';
}
// Reads four bytes at an absolute address in the loaded image; memcpy avoids an unaligned or
// type-punned load. The address must be mapped and readable.
std::uint32_t get32(std::uintptr_t address) {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(address), 4);
  return v;
}

// Switches for build_image. The defaults build a valid DLL, and each test changes only the field
// it probes.
struct ImageOptions {
  bool with_exports = true;
  bool with_imports = true;
  bool with_relocations = true;
  bool library = true;
  // SizeOfOptionalHeader; 224 is the PE32 size. The section table is written at oh + 224 whatever
  // this says.
  std::uint16_t optional_size = 224;
  // Name written into the first import descriptor; Host knows only KERNEL32.dll and USER32.dll.
  std::string module = "KERNEL32.dll";
  std::string imported_name = "GetTickCount";
  // Imported through the IAT's second entry, which sets the top bit above this value; Host
  // resolves ordinal 7 under the key "#7".
  std::uint16_t imported_ordinal = 7;
  // A second import descriptor (USER32.dll, MessageBoxA) and a second
  // relocation block (fixing two more pointers).
  bool second_module = false;
  // Also grows the relocation directory size from 12 to 28 bytes.
  bool second_relocation_block = false;
  // Written as AddressOfEntryPoint without any check, so tests can point it past the mapping.
  std::uint32_t entry_point = entry_rva;
};

// Builds a 0x800-byte single-section PE32 file: headers in the first 0x400 bytes, the section's
// raw data in the next 0x400, loaded at RVA 0x1000. Headers go straight into file. The section is
// composed separately in sec with section-relative offsets and copied in at the end, so every RVA
// written into it is section_rva + offset.
std::string build_image(const ImageOptions& o = {}) {
  std::string file(header_size + section_size, '\0');
  // DOS header.
  file[0] = 'M';
  file[1] = 'Z';
  // e_lfanew: the NT headers start right after the 64-byte DOS header.
  const std::uint32_t nt = 0x40;
  put32(file, 0x3C, nt);
  // NT headers.
  std::memcpy(file.data() + nt, "PE\0\0", 4);
  // The file header follows the 4-byte PE signature.
  const std::size_t fh = nt + 4;
  put16(file, fh + 0, 0x014C);  // i386
  put16(file, fh + 2, 1);       // one section
  // fh + 16 is SizeOfOptionalHeader.
  put16(file, fh + 16, o.optional_size);
  // Characteristics: 0x0102 keeps the executable-image bit 0x0002 that the not_executable case
  // clears, and 0x2000 is the library bit that decides whether the entry point is called.
  put16(file, fh + 18, static_cast<std::uint16_t>(0x0102 | (o.library ? 0x2000 : 0)));
  // The optional header starts 20 bytes into the file header.
  const std::size_t oh = fh + 20;
  // PE32 magic.
  put16(file, oh + 0, 0x010B);
  put32(file, oh + 16, o.entry_point);
  put32(file, oh + 28, preferred_base);
  put32(file, oh + 32, 0x1000);  // section alignment
  put32(file, oh + 36, file_alignment);
  // SizeOfImage 0x2000: the header page plus the one section page, which is what mapped_size()
  // reports.
  put32(file, oh + 56, section_rva + 0x1000);  // size of image
  put32(file, oh + 60, header_size);
  // NumberOfRvaAndSizes: all 16 data directory slots are present, each 8 bytes (RVA, size).
  put32(file, oh + 92, 16);
  // Directory 0 (exports) is at +0, directory 1 (imports) at +8 and directory 5 (base relocations)
  // at +40.
  const std::size_t dirs = oh + 96;
  if (o.with_exports) {
    put32(file, dirs + 0, section_rva + export_dir_at);
    // 40 bytes is the export directory's size.
    put32(file, dirs + 4, 40);
  }
  if (o.with_imports) {
    put32(file, dirs + 8, section_rva + import_desc_at);
    // Covers two 20-byte descriptors; without second_module the second one is the zero terminator.
    put32(file, dirs + 12, 40);
  }
  if (o.with_relocations) {
    put32(file, dirs + 40, section_rva + reloc_at);
    // One block of 12 bytes (8-byte header + two entries), or that block followed by a 16-byte one
    // (header + four entries).
    put32(file, dirs + 44, o.second_relocation_block ? 28 : 12);
  }
  // Section table.
  const std::size_t st = oh + 224;
  // The section table is placed right after a 224-byte optional header, so a changed optional_size
  // does not move it.
  std::memcpy(file.data() + st, ".data\0\0\0", 8);
  put32(file, st + 8, section_size);   // virtual size
  put32(file, st + 12, section_rva);   // virtual address
  put32(file, st + 16, section_size);  // raw size
  put32(file, st + 20, header_size);   // raw offset

  // Section image, built with offsets relative to its own start and copied to file offset
  // header_size at the end.
  std::string sec(section_size, '\0');
  // Exports: two functions, names laid one after another.
  put32(sec, export_dir_at + 20, 2);
  // NumberOfFunctions and NumberOfNames are both 2; the tests expect the i-th name to give the
  // i-th function address.
  put32(sec, export_dir_at + 24, 2);
  put32(sec, export_dir_at + 28, section_rva + function_table_at);
  put32(sec, export_dir_at + 32, section_rva + name_table_at);
  // Function RVAs, so find_export should return base + 0x1111 and base + 0x1222.
  put32(sec, function_table_at + 0, 0x1111);
  put32(sec, function_table_at + 4, 0x1222);
  put32(sec, name_table_at + 0, section_rva + names_at);
  put32(sec, name_table_at + 4, section_rva + names_at + 16);
  // 15 characters plus the NUL fill the 16 bytes before the next name.
  put_text(sec, names_at, "SkinH_AttachRes");
  put_text(sec, names_at + 16, "SkinH_Detach");
  // Imports: one module, one function by name and one by ordinal.
  put32(sec, import_desc_at + 12, section_rva + module_name_at);
  // +12 is the module name RVA and +16 the import address table RVA. The field at +0 stays zero,
  // so the entries to resolve are read from the IAT itself.
  put32(sec, import_desc_at + 16, section_rva + iat_at);
  put_text(sec, module_name_at, o.module);
  put32(sec, iat_at + 0, section_rva + hint_name_at);
  // The top bit marks an import by ordinal: ordinal 7 is stored as 0x80000007.
  put32(sec, iat_at + 4, 0x80000000u | o.imported_ordinal);
  put_text(sec, hint_name_at + 2, o.imported_name);
  if (o.second_module) {
    // Second descriptor, 20 bytes after the first.
    put32(sec, import_desc_at + 20 + 12, section_rva + second_module_name_at);
    put32(sec, import_desc_at + 20 + 16, section_rva + second_iat_at);
    put_text(sec, second_module_name_at, "USER32.dll");
    put32(sec, second_iat_at, section_rva + second_hint_name_at);
    put_text(sec, second_hint_name_at + 2, "MessageBoxA");
  }
  // An absolute address to relocate, and one block that fixes it (plus a
  // padding entry of type 0 that is skipped).
  put32(sec, pointer_at, preferred_base + 0x1234);
  // The pointer at 0x200 holds 0x30001234. This block (page 0x1000, 12 bytes: header plus two
  // entries) names it, so after a move by delta it must read 0x30001234 + delta.
  put32(sec, reloc_at + 0, section_rva);
  put32(sec, reloc_at + 4, 12);
  // Type 3 in the top four bits (a full 32-bit fix) with page offset 0x200 in the low twelve gives
  // 0x3200.
  put16(sec, reloc_at + 8, static_cast<std::uint16_t>(0x3000 | pointer_at));
  put16(sec, reloc_at + 10, 0x0000);
  // Both pointers are written even without the second block, so a walk past the first block's
  // declared size would change them.
  put32(sec, second_pointer_at, preferred_base + 0x1000);
  put32(sec, third_pointer_at, preferred_base + 0x1FFC);
  // Block at 0x30C, size 16: entries fixing 0x208 and 0x20C, each followed by a type-0 filler.
  if (o.second_relocation_block) {
    put32(sec, reloc_at + 12, section_rva);
    put32(sec, reloc_at + 16, 16);
    put16(sec, reloc_at + 20, static_cast<std::uint16_t>(0x3000 | second_pointer_at));
    put16(sec, reloc_at + 22, 0x0000);
    put16(sec, reloc_at + 24, static_cast<std::uint16_t>(0x3000 | third_pointer_at));
    put16(sec, reloc_at + 26, 0x0000);
  }
  // Section data starts at file offset 0x400, matching the raw offset in the section table.
  std::memcpy(file.data() + header_size, sec.data(), sec.size());
  return file;
}

// Resolver and starter that record what they were asked.
struct Host {
  // Module name to function table; ordinal imports use the key "#" plus the number. The map is
  // ordered, so KERNEL32.dll gets handle 1 and USER32.dll handle 2.
  std::map<std::string, std::map<std::string, std::uint32_t>> modules{
      {"KERNEL32.dll", {{"GetTickCount", 0xAAAA0001}, {"#7", 0xAAAA0007}}},
      {"USER32.dll", {{"MessageBoxA", 0xBBBB0001}}}};
  // One call of the entry point, with the arguments it was given.
  struct Start {
    std::uintptr_t entry;
    std::uint32_t instance;
    std::uint32_t reason;
    std::uint32_t reserved;
    bool operator==(const Start&) const = default;
  };
  // Every starter call in order; reasons keeps only the reason codes of the same calls.
  std::vector<Start> starts;
  // Every module name asked for, including ones not found.
  std::vector<std::string> modules_asked;
  std::vector<std::uint32_t> reasons;
  // Value returned for reason 1 (attach); 0 makes the load fail.
  std::uint32_t attach_result = 1;

  // Pair of callbacks. The first turns a module name into a handle; the second turns a handle and
  // a function (name or ordinal) into an address.
  MemoryLibrary::Resolver resolver() {
    // A module's handle is its place in the map, from 1.
    return {[this](const std::string& name) -> std::optional<MemoryLibrary::ModuleHandle> {
              modules_asked.push_back(name);
              auto it = modules.find(name);
              if (it == modules.end()) return std::nullopt;
              return static_cast<MemoryLibrary::ModuleHandle>(std::distance(modules.begin(), it) + 1);
            },
            [this](MemoryLibrary::ModuleHandle module,
                   const MemoryLibrary::FunctionRef& f) -> std::optional<std::uint32_t> {
              // Handles start at 1, so 0 and anything past the map's size are refused.
              if (module < 1 || module > modules.size()) return std::nullopt;
              const auto& functions = std::next(modules.begin(), module - 1)->second;
              // Ordinal 7 becomes the key "#7", matching the table above.
              std::string key = std::holds_alternative<std::string>(f)
                                    ? std::get<std::string>(f)
                                    : "#" + std::to_string(std::get<std::uint16_t>(f));
              auto it = functions.find(key);
              return it == functions.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
            }};
  }
  // Records each call and returns attach_result for reason 1; detach (0) and any other reason get
  // 1.
  MemoryLibrary::Starter starter() {
    return [this](std::uintptr_t entry, std::uint32_t instance, std::uint32_t reason, std::uint32_t reserved) {
      starts.push_back({entry, instance, reason, reserved});
      reasons.push_back(reason);
      return reason == 1 ? attach_result : 1u;
    };
  }
};

// Address of a section offset in the loaded image: base + 0x1000 + offset.
std::uintptr_t section_address(const MemoryLibrary& lib, std::uint32_t offset) {
  return lib.base() + section_rva + offset;
}

// Each damaged image must be refused before anything is started, leaving base() at 0.
TEST(MemoryLibrary, RefusesImagesThatAreNotPe32Libraries) {
  const std::string good = build_image();
  struct Case {
    const char* name;
    std::string image;
  };
  std::string no_mz = good;
  no_mz[0] = 'X';
  std::string nt_past_end = good;
  // e_lfanew = 0x800 - 100 = 0x79C, so the 248 bytes of NT headers run past the 0x800-byte file.
  put32(nt_past_end, 0x3C, static_cast<std::uint32_t>(good.size()) - 100);
  std::string no_pe = good;
  // Breaks the "PE" signature at 0x42.
  no_pe[0x40 + 2] = 'X';
  std::string not_executable = good;
  // Characteristics 0x2100 keeps the library bit but drops 0x0002, the executable-image bit.
  put16(not_executable, 0x40 + 4 + 18, 0x2100);
  std::string sections_past_end = good;
  // 0xFFFF section entries of 40 bytes each cannot fit in the file.
  put16(sections_past_end, 0x40 + 4 + 2, 0xFFFF);
  std::string raw_data_past_end = good;
  // Raw offset moved to the file's end (0x800), so the 0x400 raw bytes lie wholly beyond it.
  put32(raw_data_past_end, 0x40 + 24 + 224 + 20, static_cast<std::uint32_t>(good.size()));
  std::string zero_alignment = good;
  // Section alignment (oh + 32) set to 0.
  put32(zero_alignment, 0x40 + 24 + 32, 0);
  ImageOptions pe64;
  // 240 is the PE32+ optional header size, which is refused as a 64-bit image.
  pe64.optional_size = 240;
  const Case cases[] = {
      {"empty", ""},
      {"shorter than 64 bytes", good.substr(0, 63)},
      {"no MZ", no_mz},
      {"NT headers past the end", nt_past_end},
      {"no PE signature", no_pe},
      {"not an executable image", not_executable},
      {"64-bit optional header", build_image(pe64)},
      {"section table past the end", sections_past_end},
      {"raw data past the end", raw_data_past_end},
      {"zero section alignment", zero_alignment},
  };
  // A fresh Host and loader per case, so each case sees only its own starts.
  for (const Case& c : cases) {
    Host host;
    MemoryLibrary lib(host.resolver(), host.starter());
    EXPECT_FALSE(lib.load_from_memory(c.image)) << c.name;
    EXPECT_EQ(lib.base(), 0u) << c.name;
    EXPECT_TRUE(host.reasons.empty()) << c.name;
  }
}

TEST(MemoryLibrary, MapsBindsAndStartsAtThePreferredBase) {
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image()));
  ASSERT_EQ(lib.base(), preferred_base) << "the preferred base was free";
  // SizeOfImage 0x2000 from the header, not the 0x800-byte file size.
  EXPECT_EQ(lib.mapped_size(), 0x2000u);
  // Delta 0: the pointer is unchanged.
  EXPECT_EQ(get32(section_address(lib, pointer_at)), preferred_base + 0x1234);
  // Imports bound by name and by ordinal.
  EXPECT_EQ(get32(section_address(lib, iat_at)), 0xAAAA0001u);
  // The ordinal entry is resolved through the key "#7".
  EXPECT_EQ(get32(section_address(lib, iat_at + 4)), 0xAAAA0007u);
  EXPECT_EQ(host.reasons, std::vector<std::uint32_t>{1});
  // Started at base + the entry point with instance 0, reason 1 and 0.
  const std::uintptr_t entry = preferred_base + entry_rva;
  EXPECT_EQ(host.starts, (std::vector<Host::Start>{{entry, 0, 1, 0}}));
  // The rest of the mapping is zero-filled.
  EXPECT_EQ(get32(lib.base() + lib.mapped_size() - 4), 0u);
  EXPECT_FALSE(lib.load_from_memory(build_image())) << "one image at a time";
  // Unloading calls the entry point with reason 0 and clears base().
  lib.unload();
  EXPECT_EQ(lib.base(), 0u);
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(host.starts, (std::vector<Host::Start>{{entry, 0, 1, 0}, {entry, 0, 0, 0}}));
}

TEST(MemoryLibrary, RelocatesWhenThePreferredBaseIsTaken) {
  // MAP_FIXED_NOREPLACE fails rather than replace an existing mapping, so the assert below also
  // catches a range that was already busy.
  void* blocker = mmap(reinterpret_cast<void*>(std::uintptr_t{preferred_base}), 0x2000, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(blocker, reinterpret_cast<void*>(std::uintptr_t{preferred_base}));
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image()));
  EXPECT_NE(lib.base(), preferred_base);
  // The difference is taken modulo 2^32, as the image's 32-bit pointers are. A base of 0x10000000
  // gives 0xE0000000, and 0x30001234 + 0xE0000000 wraps to 0x10001234.
  const auto delta = static_cast<std::uint32_t>(lib.base() - preferred_base);
  EXPECT_EQ(get32(section_address(lib, pointer_at)), preferred_base + 0x1234 + delta);
  // The walk ends at the zero page after the one block: nothing else moves.
  EXPECT_EQ(get32(section_address(lib, second_pointer_at)), preferred_base + 0x1000);
  EXPECT_EQ(get32(section_address(lib, third_pointer_at)), preferred_base + 0x1FFC);
  EXPECT_EQ(host.starts, (std::vector<Host::Start>{{lib.base() + entry_rva, 0, 1, 0}}));
  lib.unload();
  // Frees the preferred range for later tests.
  munmap(blocker, 0x2000);
}

TEST(MemoryLibrary, WalksEveryImportDescriptorAndRelocationBlock) {
  void* blocker = mmap(reinterpret_cast<void*>(std::uintptr_t{preferred_base}), 0x2000, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(blocker, reinterpret_cast<void*>(std::uintptr_t{preferred_base}));
  ImageOptions o;
  o.second_module = true;
  o.second_relocation_block = true;
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image(o)));
  const auto delta = static_cast<std::uint32_t>(lib.base() - preferred_base);
  // The blocker forces a move, so a block left unread would leave its pointers at their old
  // values.
  ASSERT_NE(delta, 0u);
  EXPECT_EQ(get32(section_address(lib, pointer_at)), preferred_base + 0x1234 + delta);
  EXPECT_EQ(get32(section_address(lib, second_pointer_at)), preferred_base + 0x1000 + delta);
  EXPECT_EQ(get32(section_address(lib, third_pointer_at)), preferred_base + 0x1FFC + delta);
  // Modules are asked for in descriptor order, each once.
  EXPECT_EQ(host.modules_asked, (std::vector<std::string>{"KERNEL32.dll", "USER32.dll"}));
  EXPECT_EQ(get32(section_address(lib, iat_at)), 0xAAAA0001u);
  EXPECT_EQ(get32(section_address(lib, iat_at + 4)), 0xAAAA0007u);
  EXPECT_EQ(get32(section_address(lib, second_iat_at)), 0xBBBB0001u);
  lib.unload();

  // The second module missing: nothing stays mapped.
  host.modules.erase("USER32.dll");
  // With USER32.dll gone from the host, resolution fails after KERNEL32.dll was already bound.
  EXPECT_FALSE(lib.load_from_memory(build_image(o)));
  EXPECT_EQ(lib.base(), 0u);
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0})) << "only the first load was started";
  munmap(blocker, 0x2000);
  // With the blocker gone, mapping at the preferred base again shows the failed load gave back its
  // memory.
  ASSERT_TRUE(lib.load_from_memory(build_image()));
  EXPECT_EQ(lib.base(), preferred_base) << "the memory was released";
}

TEST(MemoryLibrary, LoadsWithoutImportsOrRelocations) {
  ImageOptions o;
  o.with_imports = false;
  o.with_relocations = false;
  Host host;
  host.modules.clear();  // nothing could be resolved
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image(o)));
  // The IAT still holds the hint/name RVA 0x1180 written by build_image.
  EXPECT_EQ(get32(section_address(lib, iat_at)), section_rva + hint_name_at) << "imports left alone";
}

// An unresolvable module, name or ordinal (key "#99") fails the load before the entry point runs.
TEST(MemoryLibrary, MissingModuleOrFunctionFailsAndReleases) {
  struct Case {
    const char* name;
    ImageOptions options;
  };
  ImageOptions missing_module;
  missing_module.module = "NOSUCH.dll";
  ImageOptions missing_name;
  missing_name.imported_name = "NoSuchFunction";
  ImageOptions missing_ordinal;
  missing_ordinal.imported_ordinal = 99;
  for (const Case& c :
       {Case{"module", missing_module}, Case{"function name", missing_name}, Case{"ordinal", missing_ordinal}}) {
    Host host;
    MemoryLibrary lib(host.resolver(), host.starter());
    EXPECT_FALSE(lib.load_from_memory(build_image(c.options))) << c.name;
    EXPECT_EQ(lib.base(), 0u) << c.name;
    EXPECT_TRUE(host.reasons.empty()) << c.name << ": never started";
    // The memory was released: the preferred base is free again.
    ASSERT_TRUE(lib.load_from_memory(build_image()));
    EXPECT_EQ(lib.base(), preferred_base) << c.name;
  }
}

// Attach returns 0, so the loader calls detach at the same entry and reports failure with base()
// back at 0.
TEST(MemoryLibrary, FailingEntryPointIsDetachedAndGivesFalse) {
  Host host;
  host.attach_result = 0;
  MemoryLibrary lib(host.resolver(), host.starter());
  EXPECT_FALSE(lib.load_from_memory(build_image()));
  EXPECT_EQ(host.reasons, (std::vector<std::uint32_t>{1, 0}));
  const std::uintptr_t entry = preferred_base + entry_rva;
  EXPECT_EQ(host.starts, (std::vector<Host::Start>{{entry, 0, 1, 0}, {entry, 0, 0, 0}}));
  EXPECT_EQ(lib.base(), 0u);
}

TEST(MemoryLibrary, EntryPointOutsideTheMappingIsRefused) {
  // One past the last byte, a page further, a large RVA and the largest 32-bit value.
  for (std::uint32_t entry : {mapped_size, mapped_size + 0x1000, 0x7FFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(entry);
    ImageOptions o;
    o.entry_point = entry;
    Host host;
    MemoryLibrary lib(host.resolver(), host.starter());
    EXPECT_FALSE(lib.load_from_memory(build_image(o)));
    EXPECT_EQ(lib.base(), 0u);
    EXPECT_TRUE(host.starts.empty()) << "never started";
    ASSERT_TRUE(lib.load_from_memory(build_image()));
    EXPECT_EQ(lib.base(), preferred_base) << "the memory was released";
  }
  // The last byte of the mapping is still inside it.
  ImageOptions last;
  // 0x1FFF is accepted, so the bound is exclusive at mapped_size.
  last.entry_point = mapped_size - 1;
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image(last)));
  EXPECT_EQ(host.starts, (std::vector<Host::Start>{{lib.base() + mapped_size - 1, 0, 1, 0}}));
}

// With the library bit cleared, the image loads and unloads, but neither attach nor detach is
// called.
TEST(MemoryLibrary, ExecutableWithoutLibraryBitIsNotStarted) {
  ImageOptions o;
  o.library = false;
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image(o)));
  lib.unload();
  EXPECT_TRUE(host.reasons.empty());
}

TEST(MemoryLibrary, FindsExportsByExactName) {
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  // Before a load there is no image, so every lookup gives 0.
  EXPECT_EQ(lib.find_export("SkinH_AttachRes"), 0u) << "nothing loaded";
  ASSERT_TRUE(lib.load_from_memory(build_image()));
  EXPECT_EQ(lib.find_export("SkinH_AttachRes"), lib.base() + 0x1111);
  EXPECT_EQ(lib.find_export("SkinH_Detach"), lib.base() + 0x1222);
  // Matching is case-sensitive and whole-name: a lower-case name and a prefix both give 0.
  EXPECT_EQ(lib.find_export("skinh_detach"), 0u);
  EXPECT_EQ(lib.find_export("SkinH_Detac"), 0u);
  EXPECT_EQ(lib.find_export("NoSuchExport"), 0u);
}

TEST(MemoryLibrary, NoExportDirectoryGivesZero) {
  ImageOptions o;
  // Leaves data directory 0 zero; the export table bytes in the section are still written but
  // unreachable.
  o.with_exports = false;
  Host host;
  MemoryLibrary lib(host.resolver(), host.starter());
  ASSERT_TRUE(lib.load_from_memory(build_image(o)));
  EXPECT_EQ(lib.find_export("SkinH_AttachRes"), 0u);
}

TEST(MemoryLibrary, TablesPointingOutsideTheImageAreRefused) {
  // Data directories start at the optional header (0x58) + 96, file offset 0xB8.
  const std::size_t dirs = 0x40 + 24 + 96;
  // File offset of section offset 0, so sec + x patches section offset x in the file.
  const std::size_t sec = header_size;
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
  };
  // Each case overwrites one 32-bit field read during the load, and each makes the load fail. The
  // damaged fields are a directory RVA, a block's page RVA that puts its entry far past the image,
  // a zero block size, and a name or table RVA. The preferred base is free here, so delta is 0,
  // yet the relocation cases still fail.
  const Case cases[] = {
      {"relocation directory past the end", dirs + 40, 0x7FFFFFF0},
      {"relocation entry past the end", sec + reloc_at + 0, 0x7FFF0000},
      {"relocation block of size 0", sec + reloc_at + 4, 0},
      {"import directory past the end", dirs + 8, 0x7FFFFFF0},
      {"module name past the end", sec + import_desc_at + 12, 0x7FFFFFF0},
      {"import table past the end", sec + import_desc_at + 16, 0x7FFFFFF0},
      {"function name past the end", sec + iat_at, 0x7FFFFFF0},
  };
  for (const Case& c : cases) {
    std::string image = build_image();
    put32(image, c.at, c.value);
    Host host;
    MemoryLibrary lib(host.resolver(), host.starter());
    EXPECT_FALSE(lib.load_from_memory(image)) << c.name;
    EXPECT_EQ(lib.base(), 0u) << c.name;
  }
}

// Export tables are read only by find_export, so here the load succeeds and the damaged lookup
// gives 0 instead.
TEST(MemoryLibrary, ExportTablesPointingOutsideTheImageGiveZero) {
  const std::size_t sec = header_size;
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    bool detach_still_found;  // the walk reaches it before leaving the image
  };
  // With 0xFFFFFFFF names, the first two names are still inside the image, so SkinH_Detach is
  // found at index 1, while NoSuchExport walks on until the name table leaves the image. The last
  // two cases damage only the second function's RVA, the one SkinH_Detach uses.
  const Case cases[] = {
      {"export directory past the end", 0x40 + 24 + 96, 0x7FFFFFF0, false},
      {"name table past the end", sec + export_dir_at + 32, 0x7FFFFFF0, false},
      {"first name past the end", sec + name_table_at, 0x7FFFFFF0, false},
      {"function table past the end", sec + export_dir_at + 28, 0x7FFFFFF0, false},
      {"more names than the image holds", sec + export_dir_at + 24, 0xFFFFFFFF, true},
      {"function address past the end", sec + function_table_at + 4, 0x7FFFFFF0, false},
      {"function address just past the mapping", sec + function_table_at + 4, mapped_size, false},
  };
  for (const Case& c : cases) {
    std::string image = build_image();
    put32(image, c.at, c.value);
    Host host;
    MemoryLibrary lib(host.resolver(), host.starter());
    ASSERT_TRUE(lib.load_from_memory(image)) << c.name;
    EXPECT_EQ(lib.find_export("SkinH_Detach"), c.detach_still_found ? lib.base() + 0x1222 : 0u) << c.name;
    EXPECT_EQ(lib.find_export("NoSuchExport"), 0u) << c.name;
  }
}

}  // namespace
}  // namespace vennorick
