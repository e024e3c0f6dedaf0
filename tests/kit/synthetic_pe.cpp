/*
 * Builds a 32-bit Windows program file in memory, byte by byte, and works out what loading it must
 * give. synthetic_pe_make fills the file with a pattern first and then writes the fixed tables,
 * headers, section table and import data over it, so that order matters. It returns the bytes
 * together with the section layout and the import slots it placed. synthetic_pe_expected_image
 * uses that layout to assemble the loaded image, and synthetic_file_write puts the bytes on disk
 * for a loader to open.
 */
#include "tests/kit/synthetic_pe.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {
constexpr uint32_t kPeOffset = 0x80;
constexpr uint32_t kOptionalOffset = kPeOffset + 4 + 20;
constexpr uint32_t kOptionalSize = 0xE0;
// The PE signature takes 4 bytes and the file header 20, so the optional header starts at 0x98 and
// this table at 0x178. Six entries of 40 bytes end at 0x268, which is the length synthetic_pe_make
// clears.
constexpr uint32_t kSectionTable = kOptionalOffset + kOptionalSize;
constexpr uint32_t kIdataRva = 0x1A0000;
constexpr uint32_t kIdataFile = 0xE1000;
constexpr uint32_t kIdataMapped = 0x1000;

// Spans: .text's raw data runs past the next section's address (cut), .rdata's and .data's stop
// short of it (zero tail), .bss has no raw data, .tls has a size but no file offset (skipped), and
// the last section is cut by the image size.
const SyntheticSection kSections[] = {
    {".text", 0x1000, 0xB0000, 0x1000, 0xAD000},
    {".rdata", 0xAE000, 0x20000, 0xB1000, 0x20000},
    {".data", 0xD0000, 0x10000, 0xD1000, 0x10000},
    {".bss", 0x100000, 0, 0xE1000, 0},
    {".tls", 0x180000, 0x1000, 0, 0},
    {".idata", kIdataRva, 0x2000, kIdataFile, kIdataMapped},
};

// Low byte first, and bits above the low 16 are dropped. The at() calls throw when an offset lies
// outside the file.
void pe_put16(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
  f.at(at) = static_cast<uint8_t>(v);
  f.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void pe_put32(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
  pe_put16(f, at, v & 0xFFFF);
  pe_put16(f, at + 2, v >> 16);
}
}  // namespace

// KERNEL32 comes twice, in different letter case, and the second descriptor can be resolved only
// through its address table. WSOCK32 and WINMM mix names and ordinals within one table.
std::vector<SyntheticDll> synthetic_pe_default_imports() {
  return {
      {"KERNEL32.dll", {{"GetVersion", 0}, {"GetModuleFileNameA", 0}, {"GetTickCount", 0}, {"NoSuchFunctionA", 0}}, false},
      {"kernel32.dll", {{"GetStdHandle", 0}, {"LoadLibraryA", 0}, {"GlobalAlloc", 0}}, true},
      {"WSOCK32.dll", {{nullptr, 23}, {nullptr, 9}, {nullptr, 115}, {nullptr, 7}, {"WSAStartup", 0}}, false},
      {"DPLAYX.dll", {{nullptr, 1}, {nullptr, 2}}, false},
      {"iforce2.dll", {{"_InitStick", 0}, {"_NotAForceCall", 0}}, false},
      {"WINMM.dll", {{"waveOutGetNumDevs", 0}, {nullptr, 3}}, false},
      {"NOSUCH.dll", {{"Mystery", 0}}, false},
  };
}

SyntheticPe synthetic_pe_make(const std::vector<SyntheticDll>& dlls) {
  SyntheticPe pe;
  pe.sections.assign(std::begin(kSections), std::end(kSections));
  std::vector<uint8_t>& f = pe.file;
  f.assign(kSyntheticPeSize, 0);
  // A pattern over the whole file, so that every misplaced or missing byte shows.
  uint32_t x = 0x12345679;
  // A xorshift generator with a fixed seed gives the same bytes on every run. The seed must not be
  // zero, because zero would stay zero.
  for (auto& b : f) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 7);
  }
  std::memset(f.data(), 0, 0x268);  // DOS header, PE headers and section table start clean
  // The table of link message receive routines, in .rdata.
  for (uint32_t k = 0; k < 11; ++k) pe_put32(f, 0xB1000 + (kSyntheticKindTable - 0x400000 - 0xAE000) + 4 * k, kSyntheticKindHandlers[k]);
  // The modem and serial-cable descriptors, in .rdata.
  for (uint32_t d = 0; d < 2; ++d) {
    // Guest address to file offset: take off the image base and .rdata's address, then add its raw
    // offset. 0x4C7ACC becomes 0xCAACC, and the serial descriptor follows 40 bytes later, right
    // after the modem's ten words.
    const uint32_t at = 0xB1000 + ((d == 0 ? kSyntheticModemDescriptor : kSyntheticSerDescriptor) - 0x400000 - 0xAE000);
    // The modem's routines run from 0x4ACD00 to 0x4ACD60 and the serial ones from 0x4ACD70 to
    // 0x4ACDD0.
    for (uint32_t i = 0; i < 7; ++i) pe_put32(f, at + 4 * i, kSyntheticLineRoutines + 0x10 * (7 * d + i));
    for (uint32_t i = 7; i < 10; ++i) pe_put32(f, at + 4 * i, 0);
  }
  f[0] = 'M';
  f[1] = 'Z';
  pe_put32(f, 0x3C, kPeOffset);
  std::memcpy(f.data() + kPeOffset, "PE\0\0", 4);
  pe_put16(f, kPeOffset + 4, 0x14C);
  pe_put16(f, kPeOffset + 6, static_cast<uint32_t>(pe.sections.size()));
  pe_put16(f, kPeOffset + 20, kOptionalSize);
  pe_put16(f, kPeOffset + 22, 0x10F);
  pe_put16(f, kOptionalOffset, 0x10B);
  pe_put32(f, kOptionalOffset + 16, 0x8C802);  // entry point
  // This image base is the same 0x400000 that is added to the slot addresses below.
  pe_put32(f, kOptionalOffset + 28, 0x400000);
  pe_put32(f, kOptionalOffset + 32, 0x1000);
  pe_put32(f, kOptionalOffset + 36, 0x200);
  pe_put32(f, kOptionalOffset + 56, kSyntheticPeImageSize);
  pe_put32(f, kOptionalOffset + 60, kSyntheticPeHeadersSize);
  pe_put32(f, kOptionalOffset + 92, 16);
  for (size_t s = 0; s < pe.sections.size(); ++s) {
    const SyntheticSection& sec = pe.sections[s];
    uint32_t r = kSectionTable + static_cast<uint32_t>(40 * s);
    // Copied without a terminator: the field is 8 bytes wide, and the cleared header supplies the
    // zeros after a shorter name.
    std::memcpy(f.data() + r, sec.name, std::strlen(sec.name));
    // The virtual size repeats the raw size, so the cuts to .text and .idata follow from the next
    // section's address and the image size, not from this field.
    pe_put32(f, r + 8, sec.raw_size);
    pe_put32(f, r + 12, sec.virtual_address);
    pe_put32(f, r + 16, sec.raw_size);
    pe_put32(f, r + 20, sec.raw_offset);
  }

  // Import data in the mapped part of .idata: descriptors, then per DLL its name table, address
  // table, hint/name entries and name.
  uint32_t descriptors = kIdataRva;
  // One descriptor more than there are DLLs, for the zero one that ends the list. Seven DLLs take
  // 160 bytes, so the first name table starts at 0x1A00A0.
  uint32_t next = descriptors + static_cast<uint32_t>(20 * (dlls.size() + 1));
  auto file_of = [](uint32_t rva) { return kIdataFile + (rva - kIdataRva); };
  auto take = [&](uint32_t n) {
    // Rounds up to a multiple of 4, so a table stays aligned after a name of odd length: 0x1A00D5
    // becomes 0x1A00D8.
    uint32_t at = (next + 3) & ~3u;
    next = at + n;
    // Only the first 0x1000 bytes of .idata are mapped; import data beyond them would be in the
    // file but not in the image.
    if (next > kIdataRva + kIdataMapped) throw std::length_error("synthetic import table too large");
    return at;
  };
  for (size_t d = 0; d < dlls.size(); ++d) {
    const SyntheticDll& dll = dlls[d];
    uint32_t count = static_cast<uint32_t>(dll.imports.size());
    // Both tables have one word more than the imports, for the zero that ends them.
    uint32_t names = take(4 * (count + 1));
    uint32_t slots = take(4 * (count + 1));
    for (uint32_t i = 0; i < count; ++i) {
      const SyntheticImport& imp = dll.imports[i];
      uint32_t entry;
      std::string looked_up;
      if (imp.name) {
        uint32_t len = static_cast<uint32_t>(std::strlen(imp.name));
        entry = take(2 + len + 1);
        pe_put16(f, file_of(entry), i);  // hint
        std::memcpy(f.data() + file_of(entry) + 2, imp.name, len + 1);
        looked_up = imp.name;
      } else {
        // The top bit marks an import by ordinal: ordinal 23 is stored as 0x80000017 and looked up
        // as "ordinal_23".
        entry = 0x80000000u | imp.ordinal;
        looked_up = "ordinal_" + std::to_string(imp.ordinal);
      }
      pe_put32(f, file_of(names + 4 * i), entry);
      // The address table starts as a copy of the name table, so a DLL whose name table address is
      // 0 can still be read from here.
      pe_put32(f, file_of(slots + 4 * i), entry);
      pe.slots.push_back({0x400000 + slots + 4 * i, dll.name, looked_up});
    }
    // The end marks have to be written out, since the pattern left other bytes here.
    pe_put32(f, file_of(names + 4 * count), 0);
    pe_put32(f, file_of(slots + 4 * count), 0);
    uint32_t name_len = static_cast<uint32_t>(dll.name.size());
    uint32_t dll_name = take(name_len + 1);
    std::memcpy(f.data() + file_of(dll_name), dll.name.c_str(), name_len + 1);
    uint32_t desc = file_of(descriptors + static_cast<uint32_t>(20 * d));
    pe_put32(f, desc, dll.name_table_zero ? 0 : names);
    pe_put32(f, desc + 4, 0);
    pe_put32(f, desc + 8, 0);
    pe_put32(f, desc + 12, dll_name);
    pe_put32(f, desc + 16, slots);
  }
  std::memset(f.data() + file_of(descriptors + static_cast<uint32_t>(20 * dlls.size())), 0, 20);
  pe.import_rva = descriptors;
  // The second data directory entry, which PE files use for the import table: its address, then
  // its size.
  pe_put32(f, kOptionalOffset + 104, descriptors);
  pe_put32(f, kOptionalOffset + 108, static_cast<uint32_t>(20 * (dlls.size() + 1)));
  return pe;
}

// Starts from zeros, so gaps between sections, zero tails and sections without mapped bytes need
// no step of their own. The bytes come from `file`, which may differ from pe.file but must be long
// enough for every copied range.
std::vector<uint8_t> synthetic_pe_expected_image(const SyntheticPe& pe, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image(kSyntheticPeImageSize, 0);
  std::memcpy(image.data(), file.data(), kSyntheticPeHeadersSize);
  for (const SyntheticSection& s : pe.sections) {
    if (s.mapped_bytes) std::memcpy(image.data() + s.virtual_address, file.data() + s.raw_offset, s.mapped_bytes);
  }
  return image;
}

void synthetic_file_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also makes the write fail, so this one check reports both.
  if (!out) throw std::runtime_error("cannot write " + path);
}
