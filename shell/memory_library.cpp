/*
 * Loads a PE32 library image from a byte buffer into an anonymous read-write mapping.
 * load_from_memory runs parse, map, relocate, bind_imports and start in that order, and each stage
 * reads the fields that earlier stages stored in members. parse reads the caller's buffer. From
 * map onward the stages read the mapped copy at base_, bounding offsets against size_ through
 * in_image, read32 and read_string. A failure after mapping releases it, so a nonzero base_ marks
 * a fully loaded image for load_from_memory, find_export and unload.
 */
#include "shell/memory_library.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace vennorick {
namespace {

constexpr std::size_t dos_header_size = 64;
constexpr std::size_t nt_headers_size = 248;  // signature, file header, 224-byte optional header
constexpr std::size_t section_entry_size = 40;
constexpr std::size_t import_descriptor_size = 20;
constexpr std::size_t export_directory_size = 40;
// Bits of the file header's characteristics field. parse refuses an image without
// executable_image, and start and unload call the entry point only when library_image is set.
constexpr std::uint16_t executable_image = 0x0002;
constexpr std::uint16_t library_image = 0x2000;
// Only relocation entries whose top four bits equal this type are applied. Entries of every other
// type, including type 0 padding, are skipped.
constexpr std::uint16_t relocation_highlow = 3;
// Reason values handed to the starter, matching the Starter contract in the header.
constexpr std::uint32_t reason_detach = 0;
constexpr std::uint32_t reason_attach = 1;
// Far above any library this program would carry; keeps a damaged header
// from asking for gigabytes.
constexpr std::uint64_t largest_mapping = 256u << 20;

// Both readers assemble little-endian values byte by byte, so the result does not depend on host
// byte order or alignment.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Requires a nonzero alignment, which map checks first. For example, round_up(0x1234, 0x1000) is
// 0x2233 / 0x1000 * 0x1000 = 0x2000.
std::uint64_t round_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Returns nullptr instead of MAP_FAILED. With MAP_FIXED_NOREPLACE, where is demanded rather than
// hinted.
void* map_anonymous(void* where, std::size_t size, int extra_flags) {
  void* p = mmap(where, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extra_flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

MemoryLibrary::MemoryLibrary(Resolver resolver, Starter starter)
    : resolver_(std::move(resolver)), starter_(std::move(starter)) {}

MemoryLibrary::~MemoryLibrary() { unload(); }

// Stages before map leave nothing to undo. After map, any failing stage releases the mapping
// without calling unload, because a start that fails has already sent its own detach.
bool MemoryLibrary::load_from_memory(std::string_view image) {
  if (base_ != 0) return false;
  if (!parse(image) || !map(image)) return false;
  if (!relocate() || !bind_imports() || !start()) {
    release();
    return false;
  }
  return true;
}

// Members are assigned only after every check passes, so a refused image changes nothing. The
// 224-byte optional header requirement is what lets nt_headers_size cover the whole NT header
// block.
bool MemoryLibrary::parse(std::string_view image) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  if (image.size() < dos_header_size || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  // Read into 64 bits so that nt_offset + nt_headers_size cannot wrap. For example, offset 0x80
  // needs at least 0x178 bytes.
  const std::uint64_t nt_offset = get32(bytes + 0x3C);
  if (image.size() < nt_offset + nt_headers_size) return false;
  const std::uint8_t* nt = bytes + nt_offset;
  if (std::memcmp(nt, "PE\0\0", 4) != 0) return false;
  const std::uint8_t* file_header = nt + 4;
  const std::uint16_t section_count = get16(file_header + 2);
  const std::uint16_t optional_size = get16(file_header + 16);
  const std::uint16_t characteristics = get16(file_header + 18);
  if (!(characteristics & executable_image) || optional_size != 224) return false;
  const std::uint8_t* optional = file_header + 20;

  // The table follows the 4-byte signature, the 20-byte file header and the optional header. For
  // example, 0x80 + 24 + 224 = 0x178.
  const std::uint64_t table_offset = nt_offset + 24 + optional_size;
  if (image.size() < table_offset + std::uint64_t{section_count} * section_entry_size) return false;
  std::vector<Section> sections;
  sections.reserve(section_count);
  for (std::uint16_t i = 0; i < section_count; ++i) {
    const std::uint8_t* entry = bytes + table_offset + i * section_entry_size;
    // Pulls the virtual address (+12), virtual size (+8), raw size (+16) and raw offset (+20) in
    // the order Section declares them.
    sections.push_back({get32(entry + 12), get32(entry + 8), get32(entry + 16), get32(entry + 20)});
  }

  dos_header_.assign(bytes, bytes + dos_header_size);
  nt_headers_.assign(nt, nt + nt_headers_size);
  sections_ = std::move(sections);
  characteristics_ = characteristics;
  entry_point_ = get32(optional + 16);
  image_base_ = get32(optional + 28);
  section_alignment_ = get32(optional + 32);
  header_size_ = get32(optional + 60);
  // Directories are 8-byte address/size pairs: entry 0 is exports, 1 is imports, and 5 (offset 40)
  // is base relocations.
  const std::uint8_t* directories = optional + 96;
  exports_ = {get32(directories + 0), get32(directories + 4)};
  imports_ = {get32(directories + 8), get32(directories + 12)};
  relocations_ = {get32(directories + 40), get32(directories + 44)};
  return true;
}

// For example, header_size_ 0x400, alignment 0x1000 and one section at 0x1000 with virtual size
// 0x1800 and raw size 0x2000 give a size of max(0x1000, round_up(0x3000)) = 0x3000. Every section
// copy below therefore lands inside the mapping.
bool MemoryLibrary::map(std::string_view image) {
  if (section_alignment_ == 0) return false;
  std::uint64_t size = round_up(header_size_, section_alignment_);
  for (const Section& s : sections_) {
    const std::uint64_t end = std::uint64_t{s.virtual_address} + std::max(s.virtual_size, s.raw_size);
    size = std::max(size, round_up(end, section_alignment_));
  }
  if (size == 0 || size > largest_mapping) return false;
  // These checks keep every memcpy source inside the caller's buffer.
  if (header_size_ > image.size()) return false;
  for (const Section& s : sections_) {
    if (std::uint64_t{s.raw_offset} + s.raw_size > image.size()) return false;
  }

  // The preferred base where it is free, else anywhere low enough for 32-bit
  // addresses, else anywhere.
  void* p = nullptr;
  if (image_base_ != 0) {
    p = map_anonymous(reinterpret_cast<void*>(std::uintptr_t{image_base_}), size, MAP_FIXED_NOREPLACE);
    if (p != nullptr && reinterpret_cast<std::uintptr_t>(p) != image_base_) {
      munmap(p, size);  // an old kernel took the address as a hint only
      p = nullptr;
    }
  }
  // MAP_32BIT places the mapping in the low 2 GB, where 32-bit addresses written into the image
  // can reach it.
  if (p == nullptr) p = map_anonymous(nullptr, size, MAP_32BIT);
  if (p == nullptr) p = map_anonymous(nullptr, size, 0);
  if (p == nullptr) return false;
  base_ = reinterpret_cast<std::uintptr_t>(p);
  size_ = static_cast<std::size_t>(size);

  auto* target = reinterpret_cast<std::uint8_t*>(base_);
  // Anonymous memory starts zeroed, so bytes past a section's raw data and gaps between sections
  // read as zero.
  std::memcpy(target, image.data(), header_size_);
  for (const Section& s : sections_) {
    std::memcpy(target + s.virtual_address, image.data() + s.raw_offset, s.raw_size);
  }
  return true;
}

// Written as a subtraction so offset + length cannot overflow. For example, with size_ 0x3000,
// offset 0x2FFE and length 4 fail because 4 > 2.
bool MemoryLibrary::in_image(std::uint64_t offset, std::uint64_t length) const {
  return offset <= size_ && length <= size_ - offset;
}

std::optional<std::uint32_t> MemoryLibrary::read32(std::uint64_t offset) const {
  if (!in_image(offset, 4)) return std::nullopt;
  return get32(reinterpret_cast<const std::uint8_t*>(base_) + offset);
}

std::optional<std::string> MemoryLibrary::read_string(std::uint64_t offset) const {
  if (!in_image(offset, 1)) return std::nullopt;
  const char* start = reinterpret_cast<const char*>(base_) + offset;
  // The search stops at the mapping's end, so a string with no terminator inside the image is
  // refused.
  const void* end = std::memchr(start, '\0', size_ - offset);
  if (end == nullptr) return std::nullopt;
  return std::string(start, static_cast<const char*>(end));
}

// Walks blocks of page address, block size and 16-bit entries. For example, image_base_ 0x10000000
// and base_ 0x08000000 give delta 0xF8000000, so a stored 0x10001234 becomes 0x08001234 after
// 32-bit wraparound.
bool MemoryLibrary::relocate() {
  if (relocations_.size == 0) return true;
  // Relocated values are 32-bit: the delta wraps like the image's own arithmetic.
  const auto delta = static_cast<std::uint32_t>(base_ - image_base_);
  auto* target = reinterpret_cast<std::uint8_t*>(base_);
  std::uint64_t block = relocations_.address;
  for (;;) {
    const auto page = read32(block);
    const auto block_size = read32(block + 4);
    if (!page || !block_size) return false;
    // A zero page address ends the block list successfully.
    if (*page == 0) return true;
    // A block size under 8 could not advance the walk past its own header.
    if (*block_size < 8 || !in_image(block, *block_size)) return false;
    // For example, a 12-byte block holds (12 - 8) / 2 = 2 entries.
    const std::uint32_t entries = (*block_size - 8) / 2;
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint16_t entry = get16(target + block + 8 + 2 * i);
      if (entry >> 12 != relocation_highlow) continue;
      // The low 12 bits give the offset within the block's page.
      const std::uint64_t where = std::uint64_t{*page} + (entry & 0x0FFF);
      if (!in_image(where, 4)) return false;
      put32(target + where, get32(target + where) + delta);
    }
    block += *block_size;
  }
}

// Each 20-byte descriptor holds a module name address at +12 and a slot table at +16. A descriptor
// whose table is 0 ends the list. Each resolved address overwrites its slot in place, and a
// missing resolver callback fails the load.
bool MemoryLibrary::bind_imports() {
  if (imports_.address == 0) return true;
  auto* target = reinterpret_cast<std::uint8_t*>(base_);
  for (std::uint64_t descriptor = imports_.address;; descriptor += import_descriptor_size) {
    if (!in_image(descriptor, import_descriptor_size)) return false;
    const std::uint32_t name_field = get32(target + descriptor + 12);
    const std::uint32_t table = get32(target + descriptor + 16);
    if (table == 0) return true;
    const auto module_name = read_string(name_field);
    if (!module_name || !resolver_.module) return false;
    const auto module = resolver_.module(*module_name);
    if (!module) return false;
    for (std::uint64_t slot = table;; slot += 4) {
      const auto entry = read32(slot);
      if (!entry) return false;
      if (*entry == 0) break;
      FunctionRef function;
      if (*entry & 0x80000000u) {
        // With the top bit set, the low 16 bits are an ordinal. For example, 0x80000005 names
        // ordinal 5.
        function = static_cast<std::uint16_t>(*entry & 0xFFFF);
      } else {
        // The name starts after the 2-byte hint at the start of the entry.
        const auto name = read_string(std::uint64_t{*entry} + 2);
        if (!name) return false;
        function = *name;
      }
      const auto address = resolver_.function ? resolver_.function(*module, function) : std::nullopt;
      if (!address) return false;
      put32(target + slot, *address);
    }
  }
}

bool MemoryLibrary::start() {
  // An image without the library flag counts as started without calling anything.
  if (!(characteristics_ & library_image)) return true;
  // An entry point outside the mapping would start code that is not the image's.
  if (!starter_ || !in_image(entry_point_, 1)) return false;
  const std::uintptr_t entry = base_ + entry_point_;
  // A nonzero result means the attach succeeded. On zero, a detach is sent and load_from_memory
  // then releases the mapping.
  if (starter_(entry, 0, reason_attach, 0) != 0) return true;
  starter_(entry, 0, reason_detach, 0);
  return false;
}

// Export directory fields: function count at +20, name count at +24, function table at +28 and
// name table at +32. The k-th name found is paired with the k-th function-table entry.
std::uintptr_t MemoryLibrary::find_export(std::string_view name) const {
  if (base_ == 0 || exports_.size == 0) return 0;
  const std::uint64_t directory = exports_.address;
  if (!in_image(directory, export_directory_size)) return 0;
  const auto* target = reinterpret_cast<const std::uint8_t*>(base_);
  const std::uint32_t function_count = get32(target + directory + 20);
  const std::uint32_t name_count = get32(target + directory + 24);
  const std::uint32_t functions = get32(target + directory + 28);
  const std::uint32_t names = get32(target + directory + 32);
  if (name_count == 0) return 0;
  // The names lie one after another from the first name-table entry.
  const auto first_name = read32(names);
  if (!first_name) return 0;
  std::uint64_t at = *first_name;
  for (std::uint32_t k = 0; k < name_count; ++k) {
    const auto candidate = read_string(at);
    if (!candidate) return 0;
    if (*candidate == name) {
      if (k >= function_count) return 0;
      const auto address = read32(std::uint64_t{functions} + 4ull * k);
      // A function outside the mapping is no function of the image.
      return address && in_image(*address, 1) ? base_ + *address : 0;
    }
    // For example, a name "Init" at 0x5000 puts the next name at 0x5005.
    at += candidate->size() + 1;
  }
  return 0;
}

void MemoryLibrary::unload() {
  if (base_ == 0) return;
  // Detaches under the same condition start used to attach, then unmaps.
  if ((characteristics_ & library_image) && starter_) starter_(base_ + entry_point_, 0, reason_detach, 0);
  release();
}

// Unmaps without calling the entry point. Used after failed stages, where there is nothing to
// detach.
void MemoryLibrary::release() {
  if (base_ != 0) munmap(reinterpret_cast<void*>(base_), size_);
  base_ = 0;
  size_ = 0;
}

}  // namespace vennorick
