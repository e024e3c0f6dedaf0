#pragma once
// Scripted key files (KVR_KEYS): read in full at start-up and played once, entry by entry, by the
// input pass of the host pump as the host clock reaches each entry's time.
//
// The file is a sequence of entries "time word number", separated by white space (one entry per
// line in practice): the time in host-clock milliseconds, a word whose first letter gives the
// kind (d key down, s steering, e Enhanced 3D, w widescreen race, any other letter key up), and a
// number in C notation (decimal, 0x hexadecimal or 0 octal, with an optional sign). Reading stops
// at the first entry that is not of this form, and after kKeyScriptEntries entries.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kKeyScriptEntries = 512;
constexpr uint32_t kKeyScriptWordChars = 11;
// Bounds for what is read of a file that comes from outside the program.
constexpr size_t kKeyScriptFileBytes = 1u << 20;  // larger files: only this much is read
constexpr uint32_t kKeyScriptTokenChars = 63;     // a longer time or number is not an entry

enum KeyScriptKind : uint8_t {
  kKeyScriptKeyUp = 0,
  kKeyScriptKeyDown = 1,
  kKeyScriptSteering = 2,
  kKeyScriptEnhanced = 3,
  kKeyScriptWidescreen = 4,
};

struct KeyScriptEntry {
  double time;    // host-clock milliseconds at which the entry plays
  uint8_t key;    // low byte of the number: a virtual key
  uint8_t kind;   // KeyScriptKind
  int32_t value;  // the number
};

struct KeyScript {
  KeyScriptEntry entries[kKeyScriptEntries];
  uint32_t count;
  uint32_t next;  // the next entry to play
};

// Reads the text of a script into `script` (emptied first) and returns the number of entries.
// Every problem is logged with `name` and the line it stands on: an entry that is not of the
// form above (reading stops there), entries beyond the capacity, and an entry whose time lies
// before the one of the entry before it (it plays right after that one).
uint32_t key_script_parse(const char* text, size_t size, const char* name, KeyScript* script);

// The script of this run.
KeyScript& key_script();
// Reads the file at `path` into the run's script; a file that cannot be opened leaves the script
// empty, and so does an empty path.
void key_script_load(const char* path);

// The next entry whose time the clock has reached (`now_ms` >= its time), taken off the script;
// nullptr when the next entry is not due yet or every entry has been played.
const KeyScriptEntry* key_script_next_due(KeyScript* script, double now_ms);

void key_script_reset();  // tests: empties the run's script
