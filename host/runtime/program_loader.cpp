/*
 * Turns the bytes of a PE program file into a guest image with its imports, dispatch table and
 * thread block in place. Loading by path reads the file into a buffer and joins the in-memory
 * route at guest_program_load_bytes, where the release is identified and, if need be, converted
 * before the file's shape is checked. Only then is guest memory made and filled, and the later
 * steps read what the earlier ones wrote there. The checking helpers return a short text for
 * damage or nullptr, and loader_refuse turns such a text into a log line, the stored refusal and
 * the result -1.
 */
#include "host/runtime/program_loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/placement.h"
#include "host/runtime/release_conversion.h"
#include "host/runtime/track_tables.h"
#include "host/runtime/import_slots.h"
#include "host/win32/api_binding.h"

namespace {
// Offsets in the program file's PE structures.
constexpr uint32_t kPeHeaderOffsetField = 0x3C;
constexpr uint32_t kFileHeaderBytes = 20;
constexpr uint32_t kSectionCountField = 2;          // in the file header
constexpr uint32_t kOptionalHeaderSizeField = 16;  // in the file header
constexpr uint32_t kImageSizeField = 56;            // in the optional header
constexpr uint32_t kHeadersSizeField = 60;
// The data directories of a PE32 optional header start at offset 96 and take 8 bytes each, so
// directory 1 is at 96 + 8 = 104.
constexpr uint32_t kImportDirectoryField = 104;  // data directory 1
constexpr uint32_t kSectionRecordBytes = 40;
constexpr uint32_t kImportDescriptorBytes = 20;
constexpr uint32_t kMachineField = 0;        // in the file header
constexpr uint32_t kOptionalMagicField = 0;  // in the optional header
constexpr uint32_t kImageBaseField = 28;
constexpr uint32_t kMachineI386 = 0x14C;
constexpr uint32_t kOptionalMagicPe32 = 0x10B;

// The thread information block as the game's code reads it through fs.
constexpr uint32_t kTibExceptionList = 0xFFFFFFFF;
// The stack grows downwards, so its top is the higher address; the two values span 0x02000000
// bytes, or 32 MB.
constexpr uint32_t kTibStackTop = 0x03000000;
constexpr uint32_t kTibStackLimit = 0x01000000;

// Put together byte by byte, so the result is little-endian on every host and the pointer needs no
// alignment.
uint32_t read_u16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t read_u32(const uint8_t* p) { return read_u16(p) | read_u16(p + 2) << 16; }

// Whether [offset, offset + n) lies inside a range of `size` bytes.
bool inside(uint64_t offset, uint64_t n, uint64_t size) { return offset <= size && n <= size - offset; }

// Reads the whole file; false (nothing logged) on a short read. The size has been checked.
bool file_read_whole(std::FILE* f, uint8_t* buffer, size_t size) {
  // Measuring the size leaves the position at the end of the file, so it has to go back to the
  // start before reading.
  return std::fseek(f, 0, SEEK_SET) == 0 && std::fread(buffer, 1, size, f) == size;
}

// Whether the file is a 32-bit x86 Windows program laid out for 0x400000 whose sections' raw data
// lies inside the file. Returns nullptr, or what is wrong: a file of the right size that is not
// such a program (a zero-filled or truncated copy) is refused before anything is mapped.
const char* shape_check(const uint8_t* file, size_t size) {
  if (size < 2 || file[0] != 'M' || file[1] != 'Z') return "no MZ signature";
  if (!inside(kPeHeaderOffsetField, 4, size)) return "no PE header offset";
  uint32_t pe = read_u32(file + kPeHeaderOffsetField);
  // Kept in 64 bits: a header offset such as 0xFFFFFFFE would wrap to 2 in 32 bits and pass the
  // range check.
  uint64_t file_header = uint64_t{pe} + 4;
  // The file header starts right after the 4 signature bytes, so this check also covers the memcmp
  // below.
  if (!inside(file_header, kFileHeaderBytes, size)) return "PE header outside the file";
  if (std::memcmp(file + pe, "PE\0\0", 4) != 0) return "no PE signature";
  if (read_u16(file + file_header + kMachineField) != kMachineI386) return "not a 32-bit x86 program";
  uint32_t sections = read_u16(file + file_header + kSectionCountField);
  uint32_t optional_size = read_u16(file + file_header + kOptionalHeaderSizeField);
  uint64_t optional = file_header + kFileHeaderBytes;
  // The import directory is the last field read here, so the header must reach at least 104 + 8 =
  // 112 bytes, both by its own stated size and within the file.
  if (optional_size < kImportDirectoryField + 8 || !inside(optional, kImportDirectoryField + 8, size)) {
    return "optional header outside the file";
  }
  if (read_u16(file + optional + kOptionalMagicField) != kOptionalMagicPe32) return "not a 32-bit x86 program";
  if (read_u32(file + optional + kImageBaseField) != kGuestImageBase) return "image base is not 0x400000";
  // The section table follows the optional header at its stated size, which may be larger than the
  // part read here.
  uint64_t table = optional + optional_size;
  if (sections == 0) return "no sections";
  if (!inside(table, uint64_t{sections} * kSectionRecordBytes, size)) return "section table outside the file";
  for (uint32_t s = 0; s < sections; ++s) {
    const uint8_t* record = file + table + s * kSectionRecordBytes;
    uint32_t raw_size = read_u32(record + 16);
    uint32_t raw_offset = read_u32(record + 20);
    // A section without raw data, such as one for zeroed variables, has nothing in the file to
    // check.
    if (raw_size != 0 && raw_offset != 0 && !inside(raw_offset, raw_size, size)) return "section data outside the file";
  }
  return nullptr;
}

// Copies the headers and the sections' raw data to the image base. Returns nullptr, or what is
// wrong with the file's structures; every offset and span is checked against the file and the
// image, since the file comes from the player's disc.
const char* image_map(const uint8_t* file, size_t size, uint32_t* image_size, uint32_t* import_rva) {
  // The bounds are checked again here, so the mapping does not depend on shape_check having run on
  // the same buffer.
  if (!inside(kPeHeaderOffsetField, 4, size)) return "no PE header offset";
  uint32_t pe = read_u32(file + kPeHeaderOffsetField);
  uint64_t file_header = uint64_t{pe} + 4;
  if (!inside(file_header, kFileHeaderBytes, size)) return "PE header outside the file";
  uint32_t sections = read_u16(file + file_header + kSectionCountField);
  uint32_t optional_size = read_u16(file + file_header + kOptionalHeaderSizeField);
  uint64_t optional = file_header + kFileHeaderBytes;
  if (!inside(optional, kImportDirectoryField + 8, size)) return "optional header outside the file";
  *image_size = read_u32(file + optional + kImageSizeField);
  uint32_t headers_size = read_u32(file + optional + kHeadersSizeField);
  *import_rva = read_u32(file + optional + kImportDirectoryField);
  // Tested before the first guest write, because the header and section copies below are limited
  // by this size.
  if (*image_size > kProgramImageLimit) return "image too large";
  if (headers_size > size || headers_size > *image_size) return "headers larger than the file or image";
  uint64_t table = optional + optional_size;
  if (!inside(table, uint64_t{sections} * kSectionRecordBytes, size)) return "section table outside the file";

  guest_write(kGuestImageBase, file, headers_size);
  for (uint32_t s = 0; s < sections; ++s) {
    const uint8_t* record = file + table + s * kSectionRecordBytes;
    uint32_t va = read_u32(record + 12);
    uint32_t raw_size = read_u32(record + 16);
    uint32_t raw_offset = read_u32(record + 20);
    if (raw_size == 0 || raw_offset == 0) continue;
    // A section may fill the image only up to the start of the next one, and the last only up to
    // the image's end. With va 0x1000, the next section at 0x3000 and 0x2400 raw bytes, n is
    // 0x2000 and the rest is dropped. This relies on sections in ascending order: one whose
    // successor starts at or below it is skipped.
    uint32_t limit = s + 1 < sections ? read_u32(record + kSectionRecordBytes + 12) : *image_size;
    if (limit > *image_size) limit = *image_size;
    if (limit <= va) continue;
    uint32_t n = raw_size < limit - va ? raw_size : limit - va;
    if (!inside(raw_offset, n, size)) return "section data outside the file";
    guest_write(kGuestImageBase + va, file + raw_offset, n);
  }
  return nullptr;
}

// Binds every import slot to a stub. Returns nullptr, or what is wrong with the import table.
const char* imports_bind(uint32_t image_size, uint32_t import_rva) {
  // No import directory means there is nothing to bind, which counts as success.
  if (import_rva == 0) return nullptr;
  // The list has no count: it ends at a descriptor whose DLL name is zero. The range check stops
  // the walk at the image's end when that terminator is absent.
  for (uint64_t d = import_rva;; d += kImportDescriptorBytes) {
    if (!inside(d, kImportDescriptorBytes, image_size)) return "import descriptor outside the image";
    uint32_t descriptor = kGuestImageBase + static_cast<uint32_t>(d);
    uint32_t names_rva = guest_r32(descriptor);
    uint32_t dll_rva = guest_r32(descriptor + 12);
    uint32_t slots_rva = guest_r32(descriptor + 16);
    if (dll_rva == 0) return nullptr;
    if (dll_rva >= image_size) return "DLL name outside the image";
    char dll[kProgramDllNameBytes];
    guest_string_read(kGuestImageBase + dll_rva, dll, sizeof dll);
    // Without a separate name table, the address table itself holds the name entries until it is
    // bound. That works because each entry is read before its own slot is overwritten.
    if (names_rva == 0) names_rva = slots_rva;

    for (uint32_t i = 0;; ++i) {
      uint64_t entry_rva = uint64_t{names_rva} + 4 * uint64_t{i};
      if (!inside(entry_rva, 4, image_size)) return "name table outside the image";
      uint32_t entry = guest_r32(kGuestImageBase + static_cast<uint32_t>(entry_rva));
      if (entry == 0) break;
      uint64_t slot_rva = uint64_t{slots_rva} + 4 * uint64_t{i};
      if (!inside(slot_rva, 4, image_size)) return "address table outside the image";

      char name[kProgramImportNameBytes];
      // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000011 gets the name
      // ordinal_17.
      if (entry & 0x80000000u) {
        std::snprintf(name, sizeof name, "ordinal_%u", entry & 0xFFFFu);
      } else {
        if (!inside(entry, 2, image_size)) return "import name outside the image";
        // The name follows a 2-byte hint, which is skipped.
        guest_string_read(kGuestImageBase + entry + 2, name, sizeof name);
      }
      uint32_t stub;
      if (const EmuExport* row = emu_api_lookup(dll, name)) {
        stub = guest_stub_create(row->name, row->arg_count, row->function);
      } else {
        host_log("import %s!%s not implemented (calls will stop the game)", dll, name);
        // An import with no implementation still gets a stub, with a null function, so a program
        // that never calls it can load.
        stub = guest_stub_create(name, 0, nullptr);
      }
      uint32_t slot = kGuestImageBase + static_cast<uint32_t>(slot_rva);
      guest_w32(slot, stub);
      guest_import_slot_record(name, slot);
      // The stub may carry another name than the import; the slot is then recorded under both.
      if (const StubEntry* bound = guest_stub_entry(stub); bound && bound->name != name) {
        guest_import_slot_record(bound->name.c_str(), slot);
      }
    }
  }
}

// Fills the fields at the offsets Windows uses: the exception list, where 0xFFFFFFFF marks an
// empty chain, the stack's bounds and the block's own address at 0x18.
void tib_write() {
  guest_w32(kGuestTib + 0x00, kTibExceptionList);
  guest_w32(kGuestTib + 0x04, kTibStackTop);
  guest_w32(kGuestTib + 0x08, kTibStackLimit);
  guest_w32(kGuestTib + 0x18, kGuestTib);  // the block's own address
}

// Shared by all the load functions: emptied when a load starts, filled when it is refused, and cut
// to 255 characters if the reason is longer.
char g_loader_refusal[256];

// Logs the refusal with the file's path and keeps its reason for the dialog; returns -1.
int loader_refuse(const char* path, const char* format, ...) KVRPV_PRINTF(2, 3);
int loader_refuse(const char* path, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(g_loader_refusal, sizeof g_loader_refusal, format, ap);
  va_end(ap);
  host_log("%s: %s", path, g_loader_refusal);
  return -1;
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached when fopen
// fails.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

int guest_program_load_from(const char* path, const ReleaseConversionData& release, RoutineTableView routines) {
  g_loader_refusal[0] = 0;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) {
    host_log("cannot open %s", path);
    std::snprintf(g_loader_refusal, sizeof g_loader_refusal, "%s", path[0] ? "the file cannot be opened" : "there is no such file");
    return -1;
  }
  // A failed seek or tell gives -1, which can never equal the expected size, so it is refused
  // along with files of the wrong length.
  long size = std::fseek(f.get(), 0, SEEK_END) == 0 ? std::ftell(f.get()) : -1L;
  if (size != static_cast<long>(kReleaseFileSize)) {
    f.reset();
    return loader_refuse(path, "unsupported size %ld", size);
  }
  std::unique_ptr<uint8_t[]> file(new (std::nothrow) uint8_t[kReleaseFileSize]);
  if (!file) return loader_refuse(path, "no memory to read the file");
  if (!file_read_whole(f.get(), file.get(), kReleaseFileSize)) return loader_refuse(path, "the file cannot be read whole");
  // The bytes are all in memory now, so the file need not stay open during the load.
  f.reset();
  return guest_program_load_bytes(path, file.get(), kReleaseFileSize, release, routines);
}

int guest_program_load_bytes(const char* path, uint8_t* file, size_t size, const ReleaseConversionData& release,
                             RoutineTableView routines) {
  // Cleared here as well, because callers with a buffer come in without passing through
  // guest_program_load_from.
  g_loader_refusal[0] = 0;
  if (size != kReleaseFileSize) return loader_refuse(path, "unsupported size %ld", static_cast<long>(size));
  // Conversion comes before the shape check, so the check sees the bytes that will be mapped. A
  // failed conversion can leave the buffer half changed, so the load ends there instead of going
  // on with it.
  if (release_identify(file, kReleaseFileSize, release) == kReleaseEuropean) {
    if (!release_convert(file, kReleaseFileSize, release)) {
      return loader_refuse(path, "the European disc's program could not be converted");
    }
    host_log("%s: the European disc's program, converted to the USA disc's", path);
  }
  if (const char* wrong = shape_check(file, kReleaseFileSize)) return loader_refuse(path, "damaged program file (%s)", wrong);

  if (!guest_memory_make()) host_fatal("cannot allocate guest memory");
  uint32_t image_size = 0;
  uint32_t import_rva = 0;
  const char* damage = image_map(file, kReleaseFileSize, &image_size, &import_rva);
  if (!damage) {
    track_tables_write();
    damage = imports_bind(image_size, import_rva);
  }
  if (damage) return loader_refuse(path, "damaged program file (%s)", damage);

  // The table must be built first: placement_load looks up which routines already hold an address
  // and then adds its own rows.
  dispatch_table_build(routines.rows, routines.count);
  placement_load();
  tib_write();
  host_log("loaded %s: %u recompiled functions", path, static_cast<unsigned>(routines.count));
  return 0;
}

// Points into the shared buffer, so the text changes with the next load; copy it to keep it
// longer.
const char* guest_program_load_refusal() { return g_loader_refusal; }

int guest_program_load(const char* path) {
  return guest_program_load_from(path, release_conversion_data(), routine_table());
}

int guest_program_load_buffer(const char* path, uint8_t* file, size_t size) {
  return guest_program_load_bytes(path, file, size, release_conversion_data(), routine_table());
}
