// The note of files the game looked for and did not find, shown by the stop and crash dialogs.
#include <cstdio>
#include <cstring>

#include "host/runtime/log.h"
#include "host/win32/file_system.h"
#include "host/win32/file_system_internal.h"
#include "platform/file.h"

namespace {
// A ring of the latest distinct names in display form; once it is full, a new name replaces the
// oldest.
char g_missing[kEmuMissingSlots][kEmuMissingNameSize];
uint32_t g_missing_count = 0;  // only grows; the next slot is count mod 16
// While this is null, missing files are logged but none enters the list.
EmuReferenceNameTest g_reference_test = nullptr;

char file_missing_upper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }
}  // namespace

void emu_fs_set_reference_test(EmuReferenceNameTest test) { g_reference_test = test; }

void emu_missing_files_reset() {
  std::memset(g_missing, 0, sizeof g_missing);
  g_missing_count = 0;
}

// Builds two forms of the path: one for display, and one for the reference test, with '/'
// separators and leading dots and separators removed. Only names the test accepts are kept for the
// dialogs.
void emu_missing_file_note(const char* normalised) {
  const char* path = normalised ? normalised : "";
  char display[kEmuMissingNameSize];
  size_t n = 0;
  // Shown to the player as the shell shows game paths: upper case, with the host's one separator.
  for (; path[n] && n < kEmuMissingNameSize - 1; ++n) {
    display[n] = (path[n] == '/' || path[n] == '\\') ? kPlatformPathSeparator : file_missing_upper(path[n]);
  }
  display[n] = 0;

  char reference[kEmuGuestPathSize];
  const char* r = path;
  while (*r == '.' || *r == '/' || *r == '\\') ++r;
  size_t m = 0;
  for (; r[m] && m < sizeof reference - 1; ++m) reference[m] = r[m] == '\\' ? '/' : file_missing_upper(r[m]);
  reference[m] = 0;

  if (!g_reference_test || !g_reference_test(reference)) {
    host_log("the game looked for %s (not part of a copy) and did not find it", display);
    return;
  }
  uint32_t used = g_missing_count < kEmuMissingSlots ? g_missing_count : kEmuMissingSlots;
  for (uint32_t i = 0; i < used; ++i) {
    // A name still in the ring is neither stored nor logged again, so repeated look-ups cannot
    // push out the others.
    if (std::strcmp(g_missing[i], display) == 0) return;
  }
  std::memcpy(g_missing[g_missing_count % kEmuMissingSlots], display, n + 1);
  ++g_missing_count;
  host_log("the game looked for %s and did not find it", display);
}

void emu_missing_files_list(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  uint32_t used = g_missing_count < kEmuMissingSlots ? g_missing_count : kEmuMissingSlots;
  // Finds the oldest entry. With 16 slots and 18 names noted it is slot 2, and the listing runs 2
  // to 15, then 0 and 1.
  uint32_t first = g_missing_count < kEmuMissingSlots ? 0 : g_missing_count % kEmuMissingSlots;
  size_t at = 0;
  for (uint32_t i = 0; i < used; ++i) {
    const char* name = g_missing[(first + i) % kEmuMissingSlots];
    int w = std::snprintf(buffer + at, size - at, "    %s\n", name);
    if (w < 0) break;
    // snprintf returns the length it wanted, so a result that does not fit means the line was cut;
    // the text then ends at the buffer's last byte.
    if (static_cast<size_t>(w) >= size - at) {
      at = size - 1;
      break;
    }
    at += static_cast<size_t>(w);
  }
  buffer[at] = 0;
}
