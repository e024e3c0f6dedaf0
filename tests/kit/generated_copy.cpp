/*
 * Builds a 32-bit program file in memory and writes it with its data files as a game folder.
 * generated_program_file lays the seed's values and then the import data into an ImageDraft, and
 * write_headers_and_sections packs the pages that were touched into the file, so it has to run
 * last. The import layout comes from plan_slots, which also answers generated_program_imports, so
 * the reported slots agree with the written ones. generated_copy_write puts down a whole copy
 * first and applies the chosen damage afterwards.
 */
#include "tests/kit/generated_copy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "host/shell/game_copy_reference.h"
#include "host/win32/exports.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/synthetic_pe.h"

namespace fs = std::filesystem;

namespace {

// The image: headers, then sections holding only the pages the game reads from its image (its
// tables, texts and import slots); every other byte of the image up to the track tables is zero.
// The routines are the program's own, so no code bytes are needed.
constexpr uint32_t kHeadersBytes = 0x1000;
// Added to the image base 0x400000 this gives 0x5C0000, the first address past the image.
constexpr uint32_t kImageBytes = 0x1C0000;  // the track tables start at 0x5C0000
constexpr uint32_t kPageBytes = 0x1000;
constexpr uint32_t kEntryRva = 0x8C802;
// Where the import descriptors, name tables and names go (past every address the game reads).
constexpr uint32_t kImportDataRva = 0x1A0000;
// Exclusive end: the descriptors, name tables and names share these 0x10000 bytes, and
// write_imports throws when they need more.
constexpr uint32_t kImportDataEnd = 0x1B0000;

constexpr uint32_t kCopyPeOffset = 0x80;
// The optional header follows the 4-byte signature and the 20-byte file header, at 0x98.
constexpr uint32_t kCopyOptionalOffset = kCopyPeOffset + 4 + 20;
// Size of a PE32 optional header with 16 data directories: 96 bytes of fields and 16 * 8 of
// directories make 224.
constexpr uint32_t kOptionalBytes = 0xE0;
constexpr uint32_t kCopySectionTable = kCopyOptionalOffset + kOptionalBytes;
// Section headers take 40 bytes and must end within the header page: (0x1000 - 0x178) / 40 = 93 of
// them fit.
constexpr uint32_t kSectionLimit = (kHeadersBytes - kCopySectionTable) / 40;

// The image as the loader must lay it, and which of its pages hold anything.
struct ImageDraft {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kImageBytes, 0);
  std::vector<bool> used = std::vector<bool>(kImageBytes / kPageBytes, false);
  // Kept per byte and apart from the contents, because a zero may be a value in its own right and
  // must still clash with a second write.
  std::vector<bool> written = std::vector<bool>(kImageBytes, false);
  // Two values over the same byte are a fault of the generator's tables.
  void put(uint32_t rva, const uint8_t* data, size_t n) {
    // The first page belongs to the headers, which are written straight into the file, so a value
    // there would be lost.
    if (rva < kPageBytes || rva + n > kImageBytes) throw std::out_of_range("stand-in value outside the image");
    for (size_t i = 0; i < n; ++i) {
      if (written[rva + i]) {
        char where[128];
        std::snprintf(where, sizeof where, "two stand-in values at %08x (the later one %zu bytes from %08x)",
                      static_cast<unsigned>(0x400000 + rva + i), n, static_cast<unsigned>(0x400000 + rva));
        throw std::logic_error(where);
      }
      written[rva + i] = true;
    }
    std::memcpy(bytes.data() + rva, data, n);
    // A value may straddle pages: 4 bytes at 0x1FFE mark pages 1 and 2. A page left unmarked gets
    // no room in the file.
    for (size_t p = rva / kPageBytes; p <= (rva + n - 1) / kPageBytes; ++p) used[p] = true;
  }
  // Stores the value low byte first, as x86 reads it, and goes through put so that it gets the
  // same overlap check.
  void put32(uint32_t rva, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    put(rva, b, 4);
  }
};

// Writes into the file, not the image, so the offset is a file offset; at() throws when it lies
// past the end.
void copy_put16(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
  f.at(at) = static_cast<uint8_t>(v);
  f.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void copy_put32(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
  copy_put16(f, at, v & 0xFFFF);
  copy_put16(f, at + 2, v >> 16);
}

// The import slots the game's code calls by their address, as the game's program file lays them.
struct FixedSlot {
  uint32_t address;
  const char* name;
};
// A row takes effect only if its address falls inside one of kBlocks. A row outside them would
// vanish from the program altogether, because system_function_names still removes its name from
// the pool.
const FixedSlot kFixedSlots[] = {
    {0x5311B8, "GetActiveWindow"},
    {0x5311D8, "MessageBoxA"},
    {0x5312E0, "CloseHandle"},
    {0x5312E4, "CreateEventA"},
    {0x5312E8, "CreateFileA"},
    {0x5312EC, "CreateMutexA"},
    {0x5312F0, "CreateThread"},
    {0x5312F8, "DuplicateHandle"},
    {0x531308, "FindClose"},
    {0x53130C, "FindFirstFileA"},
    {0x531310, "FindNextFileA"},
    {0x53131C, "GetCurrentDirectoryA"},
    {0x531320, "GetCurrentProcess"},
    {0x531324, "GetCurrentThreadId"},
    {0x531328, "GetCurrentThread"},
    {0x53132C, "GetDiskFreeSpaceA"},
    {0x531334, "GetFileAttributesA"},
    {0x531338, "GetFileSize"},
    {0x53133C, "GetLastError"},
    {0x531348, "GetThreadPriority"},
    {0x53134C, "GetTickCount"},
    {0x531350, "GlobalAlloc"},
    {0x531354, "GlobalFree"},
    {0x531358, "GlobalLock"},
    {0x53135C, "GlobalMemoryStatus"},
    {0x531360, "GlobalUnlock"},
    {0x53136C, "ReadFile"},
    {0x531370, "ReleaseMutex"},
    {0x531374, "ResumeThread"},
    {0x531380, "SetCurrentDirectoryA"},
    {0x531384, "SetEvent"},
    {0x531388, "SetFilePointer"},
    {0x531390, "SetThreadPriority"},
    {0x531394, "SleepEx"},
    {0x531398, "TerminateThread"},
    {0x53139C, "WaitForMultipleObjectsEx"},
    {0x5313A0, "WriteFile"},
    {0x5313C8, "DirectSoundCreate"},
    {0x5313D0, "DirectDrawCreate"},
    {0x53140C, "joyGetDevCapsA"},
    {0x531410, "joyGetNumDevs"},
    {0x531414, "joyGetPosEx"},
    {0x531418, "timeBeginPeriod"},
    {0x53141C, "timeEndPeriod"},
    {0x531420, "timeGetDevCaps"},
    {0x531424, "timeSetEvent"},
    {0x531428, "waveOutClose"},
    {0x53142C, "waveOutGetDevCapsA"},
    {0x531430, "waveOutGetNumDevs"},
    {0x531434, "waveOutOpen"},
    {0x531438, "waveOutPrepareHeader"},
    {0x53143C, "waveOutReset"},
    {0x531440, "waveOutWrite"},
    {0x531684, "_Buffeting"},
    {0x531688, "_ClearForces"},
    {0x53168C, "_CloseStick"},
    {0x531690, "_DisableForces"},
    {0x531694, "_Echo"},
    {0x531698, "_EnableForces"},
    {0x53169C, "_InitStick"},
    {0x5316A0, "_Jolt"},
    {0x5316A4, "_SetJoystickPort"},
    {0x5316A8, "_XVibrationClear"},
    {0x5316AC, "_XVibration"},
    {0x5316B0, "_XYVectorForce"},
    {0x5316B4, "_YVibrationClear"},
    {0x5316B8, "_YVibration"},
};

// One DLL's address table: its first slot, its slot count (the closing zero follows) and its
// fixed slots; free slots take names from the pool.
struct ImportBlock {
  const char* dll;
  uint32_t first;
  uint32_t slots;
};
// The count is the distance to the closing zero over 4: USER32.dll runs from 0x5311B8 to the zero
// at 0x5311DC, so 0x24 / 4 = 9 slots, two of them fixed and seven filled from the pool. The gap
// between two blocks must leave room for that zero.
const ImportBlock kBlocks[] = {
    {"USER32.dll", 0x5311B8, (0x5311DC - 0x5311B8) / 4},
    {"KERNEL32.dll", 0x5312E0, (0x5313A4 - 0x5312E0) / 4},
    {"DSOUND.dll", 0x5313C8, 1},
    {"DDRAW.dll", 0x5313D0, 1},
    {"WINMM.dll", 0x53140C, (0x531444 - 0x53140C) / 4},
    {"iforce2.dll", 0x531684, 14},
};
// By name after the fixed blocks: the socket library (its own lookup), DirectPlay's two ordinals,
// and every function of the emulated system not placed above.
constexpr uint32_t kLooseSlots = 0x531448;
const char* const kSocketNames[] = {"WSAStartup", "WSACleanup", "WSAGetLastError", "socket",  "bind",
                                    "sendto",     "recvfrom",   "select",          "closesocket", "getsockname",
                                    "ioctlsocket", "setsockopt", "htons"};

// The set drops names that several export tables share and sorts the rest, so the pool has the
// same order on every call and the free slots get the same functions. Names placed elsewhere are
// erased to keep them from being bound twice.
std::vector<std::string> system_function_names() {
  std::set<std::string> names;
  for (const EmuExport* table : {emu_process_exports, emu_kernel_object_exports, emu_file_exports, emu_window_exports}) {
    // An export table ends at the row whose name is null.
    for (const EmuExport* row = table; row->name; ++row) names.insert(row->name);
  }
  for (const FixedSlot& s : kFixedSlots) names.erase(s.name);
  for (const char* s : kSocketNames) names.erase(s);
  return {names.begin(), names.end()};
}

// The same layout in two forms: tables grouped by DLL for write_imports, and a flat list of bound
// slots, without the closing zeros, for callers who look up an address.
struct SlotPlan {
  std::vector<GeneratedImportSlot> slots;  // every bound slot
  struct Table {
    std::string dll;
    uint32_t first;
    std::vector<std::string> names;  // "#N": by ordinal N
  };
  std::vector<Table> tables;
};

// Walks the fixed blocks first, so their gaps take the first names of the pool; what remains goes
// into one last table. The result depends only on the constant tables and the export lists, not on
// the seed.
SlotPlan plan_slots() {
  SlotPlan plan;
  std::vector<std::string> pool = system_function_names();
  std::map<uint32_t, std::string> fixed;
  for (const FixedSlot& s : kFixedSlots) fixed[s.address] = s.name;
  size_t next = 0;
  // An empty string means the pool has run dry. That is an error while filling a fixed block, but
  // the normal end of the loop that fills the last table.
  auto take = [&]() -> std::string {
    if (next == pool.size()) return {};
    return pool[next++];
  };
  for (const ImportBlock& b : kBlocks) {
    SlotPlan::Table t{b.dll, b.first, {}};
    for (uint32_t i = 0; i < b.slots; ++i) {
      uint32_t at = b.first + 4 * i;
      auto f = fixed.find(at);
      std::string name = f != fixed.end() ? f->second : take();
      if (name.empty()) throw std::logic_error("too few functions for the import slots between the fixed ones");
      t.names.push_back(name);
    }
    plan.tables.push_back(std::move(t));
  }
  uint32_t at = kLooseSlots;
  SlotPlan::Table sockets{"WSOCK32.dll", at, {}};
  for (const char* s : kSocketNames) sockets.names.push_back(s);
  // One slot more than the names, for the closing zero: 13 socket names take 14 slots, so the next
  // table starts at 0x531480.
  at += 4 * static_cast<uint32_t>(sockets.names.size() + 1);
  SlotPlan::Table dplay{"DPLAYX.dll", at, {"#1", "#2"}};
  at += 4 * 3;
  // Leftover functions of whatever kind are listed under this one DLL name. The table starts at
  // 0x53148C and must end before the iforce2.dll block at 0x531684, which leaves room for 125
  // names and the closing zero; a longer one would make ImageDraft::put throw.
  SlotPlan::Table rest{"GDI32.dll", at, {}};
  for (std::string n = take(); !n.empty(); n = take()) rest.names.push_back(n);
  plan.tables.push_back(std::move(sockets));
  plan.tables.push_back(std::move(dplay));
  if (!rest.names.empty()) plan.tables.push_back(std::move(rest));
  for (const SlotPlan::Table& t : plan.tables) {
    for (size_t i = 0; i < t.names.size(); ++i) {
      // Ordinal imports are reported under a made-up name, so "#2" becomes "ordinal_2", while the
      // table keeps the "#" form that write_imports looks for.
      std::string looked_up = t.names[i][0] == '#' ? "ordinal_" + t.names[i].substr(1) : t.names[i];
      plan.slots.push_back({t.first + 4 * static_cast<uint32_t>(i), t.dll, looked_up});
    }
  }
  return plan;
}

// Lays out the descriptors first, then for each table its name table, its hint and name records
// and its DLL name, taken one after another from the import area. The address tables go to their
// planned addresses instead.
void write_imports(ImageDraft& image, std::vector<uint8_t>& f, const SlotPlan& plan) {
  uint32_t descriptors = kImportDataRva;
  // One descriptor more than the tables, since a zero descriptor ends the list. With nine tables
  // that is 200 bytes, so the first name table starts at 0x1A00C8.
  uint32_t next = descriptors + static_cast<uint32_t>(20 * (plan.tables.size() + 1));
  auto take = [&](uint32_t n) {
    // Rounds up to a multiple of 4, so 0x1A0105 becomes 0x1A0108.
    uint32_t at = (next + 3) & ~3u;
    next = at + n;
    if (next > kImportDataEnd) throw std::length_error("generated import data too large");
    return at;
  };
  for (size_t d = 0; d < plan.tables.size(); ++d) {
    const SlotPlan::Table& t = plan.tables[d];
    uint32_t count = static_cast<uint32_t>(t.names.size());
    uint32_t names = take(4 * (count + 1));
    uint32_t slots = t.first - 0x400000;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t entry;
      if (t.names[i][0] == '#') {
        // The top bit marks an import by ordinal, with the number in the low bits: "#1" gives
        // 0x80000001.
        entry = 0x80000000u | static_cast<uint32_t>(std::stoul(t.names[i].substr(1)));
      } else {
        uint32_t len = static_cast<uint32_t>(t.names[i].size());
        // A record is a 2-byte hint, the name and its closing zero. The hint is just the position
        // in this table.
        entry = take(2 + len + 1);
        uint8_t hint[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        image.put(entry, hint, 2);
        image.put(entry + 2, reinterpret_cast<const uint8_t*>(t.names[i].c_str()), len + 1);
      }
      image.put32(names + 4 * i, entry);
      // On disk the address table repeats the name table; the loader replaces these entries with
      // function addresses, and the name table keeps the originals.
      image.put32(slots + 4 * i, entry);
    }
    // The bytes are zero already, but writing them claims them, so that a value or another table
    // laid over the terminator is caught.
    image.put32(names + 4 * count, 0);
    image.put32(slots + 4 * count, 0);
    uint32_t dll_name = take(static_cast<uint32_t>(t.dll.size()) + 1);
    image.put(dll_name, reinterpret_cast<const uint8_t*>(t.dll.c_str()), t.dll.size() + 1);
    uint32_t desc = descriptors + static_cast<uint32_t>(20 * d);
    image.put32(desc, names);
    image.put32(desc + 4, 0);
    image.put32(desc + 8, 0);
    image.put32(desc + 12, dll_name);
    // Offset 16 holds the address table and offset 0 the name table; both are offsets from the
    // image base, hence the subtraction above.
    image.put32(desc + 16, slots);
  }
  image.put(descriptors + static_cast<uint32_t>(20 * plan.tables.size()), std::vector<uint8_t>(20, 0).data(), 20);
  // The directory's size goes straight into the file because the draft does not cover the header
  // page. Its address is filled in by write_headers_and_sections.
  copy_put32(f, kCopyOptionalOffset + 108, static_cast<uint32_t>(20 * (plan.tables.size() + 1)));
}

// Headers and sections: one section per run of used pages, its raw data right after the headers
// and the sections before it.
void write_headers_and_sections(std::vector<uint8_t>& f, const ImageDraft& image) {
  struct Section {
    uint32_t va, raw_size, raw_offset;
  };
  std::vector<Section> sections;
  uint32_t file_at = kHeadersBytes;
  const uint32_t pages = kImageBytes / kPageBytes;
  // Starts at page 1, as page 0 is the header page. If pages 0x131 and 0x132 are used and 0x133 is
  // not, they become one section at 0x131000 of 0x2000 bytes.
  for (uint32_t p = 1; p < pages;) {
    if (!image.used[p]) {
      ++p;
      continue;
    }
    uint32_t q = p;
    while (q < pages && image.used[q]) ++q;
    uint32_t bytes = (q - p) * kPageBytes;
    // The file's size is fixed by the caller, so the pages have to fit into it; the remainder
    // stays zero.
    if (file_at + bytes > f.size()) throw std::length_error("the stand-in values do not fit the program file");
    std::memcpy(f.data() + file_at, image.bytes.data() + p * kPageBytes, bytes);
    sections.push_back({p * kPageBytes, bytes, file_at});
    file_at += bytes;
    p = q;
  }
  // Checked before any header is written, since further entries would run into the first section's
  // data at 0x1000.
  if (sections.size() > kSectionLimit) throw std::length_error("too many sections for the headers");
  f[0] = 'M';
  f[1] = 'Z';
  copy_put32(f, 0x3C, kCopyPeOffset);
  std::memcpy(f.data() + kCopyPeOffset, "PE\0\0", 4);
  // The machine type for 32-bit x86.
  copy_put16(f, kCopyPeOffset + 4, 0x14C);
  copy_put16(f, kCopyPeOffset + 6, static_cast<uint32_t>(sections.size()));
  copy_put16(f, kCopyPeOffset + 20, kOptionalBytes);
  copy_put16(f, kCopyPeOffset + 22, 0x10F);
  // The magic number of a PE32 optional header, whose field offsets the lines below rely on.
  copy_put16(f, kCopyOptionalOffset, 0x10B);
  copy_put32(f, kCopyOptionalOffset + 16, kEntryRva);
  copy_put32(f, kCopyOptionalOffset + 28, 0x400000);
  copy_put32(f, kCopyOptionalOffset + 32, kPageBytes);
  // File alignment. Raw data is placed in steps of whole 0x1000 pages, so it meets this as well.
  copy_put32(f, kCopyOptionalOffset + 36, 0x200);
  copy_put32(f, kCopyOptionalOffset + 56, kImageBytes);
  copy_put32(f, kCopyOptionalOffset + 60, kHeadersBytes);
  copy_put16(f, kCopyOptionalOffset + 68, 2);  // a windowed program
  // The number of data directories, which must agree with kOptionalBytes. The import directory is
  // the second one, at 96 + 8 = 104.
  copy_put32(f, kCopyOptionalOffset + 92, 16);
  copy_put32(f, kCopyOptionalOffset + 104, kImportDataRva);
  for (size_t s = 0; s < sections.size(); ++s) {
    uint32_t r = kCopySectionTable + static_cast<uint32_t>(40 * s);
    char name[16] = {};
    std::snprintf(name, sizeof name, ".d%u", static_cast<unsigned>(s));
    // The name field is 8 bytes and needs no closing zero; the unused part is zero from the start.
    std::memcpy(f.data() + r, name, std::min<size_t>(std::strlen(name), 8));
    copy_put32(f, r + 8, sections[s].raw_size);
    copy_put32(f, r + 12, sections[s].va);
    copy_put32(f, r + 16, sections[s].raw_size);
    copy_put32(f, r + 20, sections[s].raw_offset);
  }
}

}  // namespace

std::vector<GeneratedImportSlot> generated_program_imports() { return plan_slots().slots; }

std::vector<uint8_t> generated_program_file(uint32_t seed) {
  std::vector<uint8_t> f(kGameCopyProgramBytes, 0);
  ImageDraft image;
  // Values carry full addresses while the draft counts from the image base. They go in before the
  // imports, so a clash between the two is reported while the imports are written.
  for (const GeneratedImageValue& v : generated_image_values(seed)) image.put(v.address - 0x400000, v.bytes.data(), v.bytes.size());
  write_imports(image, f, plan_slots());
  write_headers_and_sections(f, image);
  return f;
}

const char* generated_copy_damaged_file(CopyDamage damage) {
  switch (damage) {
    case CopyDamage::kNone: return "";
    case CopyDamage::kTruncatedTrack: return generated_copy_track_file();
    case CopyDamage::kBadShapeCount: return generated_copy_shape_file();
    case CopyDamage::kMissingFolder: return "SIMDATA";
    case CopyDamage::kUnreadableConfig: return generated_copy_config_file();
    case CopyDamage::kEmptyBank: return generated_copy_bank_file();
    case CopyDamage::kEmptyMenuBank: return generated_copy_menu_bank_file();
  }
  return "";
}

// Contents, zero-filled files and the program file are written before the damage, which then
// replaces or removes a finished file. Files in the folder that the copy does not name are left
// alone.
void generated_copy_write(const std::string& folder, const GeneratedCopyOptions& options) {
  fs::path root(folder);
  fs::create_directories(root);
  std::map<std::string, std::vector<uint8_t>> contents = generated_copy_files(options.seed);
  auto write = [](const fs::path& file, const std::vector<uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
  };
  // Every file of the release's list: its generated contents, or zeros at the list's size.
  for (const GameCopyReference& r : kGameCopyReferences) {
    // Only names without generated contents are filled in, so the key must be spelled the same in
    // both lists. A file whose size is not known is written empty.
    if (contents.count(r.name) == 0) {
      contents[r.name] = std::vector<uint8_t>((r.known & kGameCopySizeKnown) ? r.size : 0, 0);
    }
  }
  for (const auto& [name, bytes] : contents) write(root / fs::path(name), bytes);
  // Written after the loop, so it also replaces an entry of the same name from the list.
  write(root / "KVR_WIN.EXE", generated_program_file(options.seed));

  const char* damaged_name = generated_copy_damaged_file(options.damage);
  fs::path damaged = root / fs::path(damaged_name);
  switch (options.damage) {
    case CopyDamage::kNone: break;
    case CopyDamage::kTruncatedTrack: {
      // Starts from the undamaged bytes; at() throws if the damaged name has no entry in the
      // contents.
      std::vector<uint8_t> bytes = contents.at(damaged_name);
      // Keeps the first third, rounded down: 1000 bytes become 333.
      bytes.resize(bytes.size() / 3);
      write(damaged, bytes);
      break;
    }
    case CopyDamage::kBadShapeCount: {
      std::vector<uint8_t> bytes = contents.at(damaged_name);
      // The image count (after the magic and the length word) far past what the file holds.
      copy_put32(bytes, 8, 0x00FFFFFF);
      write(damaged, bytes);
      break;
    }
    case CopyDamage::kMissingFolder: fs::remove_all(damaged); break;
    case CopyDamage::kUnreadableConfig:
      // The file has to go first, because a folder cannot be made where a file of that name
      // exists.
      fs::remove(damaged);
      fs::create_directories(damaged);
      break;
    case CopyDamage::kEmptyBank:
    // Opening with trunc and writing nothing leaves the file in place with zero bytes.
    case CopyDamage::kEmptyMenuBank: write(damaged, {}); break;
  }
}
