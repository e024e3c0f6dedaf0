#pragma once
// A synthetic 32-bit program file of the game's size (1,069,056 bytes) for loader tests: headers,
// sections whose raw data is shorter or longer than their virtual span or absent, and an import
// table with named and ordinal imports from several DLLs.
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kSyntheticPeSize = 0x105000;
constexpr uint32_t kSyntheticPeImageSize = 0x1A1000;
constexpr uint32_t kSyntheticPeHeadersSize = 0x400;

struct SyntheticImport {
  const char* name;  // nullptr: imported by ordinal
  uint16_t ordinal;
};

struct SyntheticDll {
  std::string name;
  std::vector<SyntheticImport> imports;
  bool name_table_zero = false;  // the descriptor's name table address is 0: the address table names
};

struct SyntheticSection {
  const char* name;
  uint32_t virtual_address;
  uint32_t raw_size;
  uint32_t raw_offset;
  uint32_t mapped_bytes;  // bytes of raw data the loader copies (worked out by hand for the layout)
};

// One import slot: its guest address after loading and the names the binding is asked for.
struct SyntheticSlot {
  uint32_t address;
  std::string dll;
  std::string name;  // "ordinal_%u" for an import by ordinal
};

struct SyntheticPe {
  std::vector<uint8_t> file;
  std::vector<SyntheticSection> sections;
  std::vector<SyntheticSlot> slots;
  uint32_t import_rva = 0;
};

// KERNEL32.dll (named), kernel32.dll (name table 0), WSOCK32.dll (ordinals 23, 9, 115, 7 and the
// name "WSAStartup"), DPLAYX.dll (ordinals 1, 2), iforce2.dll, WINMM.dll (a named fixed-value call
// and ordinal 3) and NOSUCH.dll.
std::vector<SyntheticDll> synthetic_pe_default_imports();

// The code addresses the file's table of link message receive routines (eleven words at
// 0x4BCB98, entry k for kind k) holds: the link code binds its receive routines there when the
// program is loaded. Kinds 5, 6, 7 and 9 hold the routines' own entry addresses; the others lie at
// the end of the code, where no routine of the product is.
constexpr uint32_t kSyntheticKindTable = 0x4BCB98;
constexpr uint32_t kSyntheticKindHandlers[11] = {0x4ACF80, 0x4ACF90, 0x4ACFA0, 0x4ACFB0, 0x4ACFC0, 0x410BF0,
                                                 0x40A3F0, 0x4103C4, 0x4ACFD0, 0x45156C, 0x4ACFE0};

// The modem and serial-cable TransportDescriptors (seven routine addresses, then packet size,
// least message size and flags, all 0 here): their routines lie at the end of the code, where no
// routine of the product is; the serial line binds its transports' routines there.
constexpr uint32_t kSyntheticModemDescriptor = 0x4C7ACC;
constexpr uint32_t kSyntheticSerDescriptor = 0x4C7AF4;
constexpr uint32_t kSyntheticLineRoutines = 0x4ACD00;  // 14 routines, 0x10 apart (modem first)

// Builds the file; section bytes are a deterministic pattern that differs from byte to byte.
SyntheticPe synthetic_pe_make(const std::vector<SyntheticDll>& dlls = synthetic_pe_default_imports());

// The image of kSyntheticPeImageSize bytes that loading `file` (laid out as `pe`) must give at
// 0x400000, before the import slots are overwritten.
std::vector<uint8_t> synthetic_pe_expected_image(const SyntheticPe& pe, const std::vector<uint8_t>& file);

void synthetic_file_write(const std::string& path, const std::vector<uint8_t>& bytes);
