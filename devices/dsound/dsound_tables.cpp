// DirectSoundCreate, the two method tables and the buffer table they share.
#include <cstring>
#include <string>

#include "devices/dsound/dsound_internal.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/log.h"
#include "host/config/host_switches.h"
#include "host/win32/api_binding.h"

DsoundTables g_dsound;

namespace {

// A row's place in its array is its slot in the guest method table, so the order of rows is part
// of the interface the game calls through.
struct MethodRow {
  const char* name;
  int32_t words;  // argument words with the object, removed by the stub
  StubFunction function;
};

// The game calls by slot offset: CreateSoundBuffer is row 3, so it is reached through the word at
// byte 12 of the table. A row left out at the end would be filled with null pointers, and
// table_build cannot make a name from those.
constexpr MethodRow kDirectSoundRows[kDsDirectSoundSlots] = {
    {"QueryInterface", 3, dsound_method_ok},
    {"AddRef", 1, dsound_method_add_ref},
    {"Release", 1, dsound_release},
    {"CreateSoundBuffer", 4, dsound_create_sound_buffer},
    {"GetCaps", 2, dsound_get_caps},
    {"DuplicateSoundBuffer", 3, dsound_duplicate_sound_buffer},
    {"SetCooperativeLevel", 3, dsound_method_ok},
    {"Compact", 1, dsound_method_ok},
    {"GetSpeakerConfig", 2, dsound_get_speaker_config},
    {"SetSpeakerConfig", 2, dsound_method_ok},
    {"Initialize", 2, dsound_method_ok},
};

// The word counts include the object: Play takes three arguments and so has 4, 16 bytes for the
// stub to remove. A wrong count would leave the guest stack shifted after the call.
constexpr MethodRow kBufferRows[kDsBufferSlots] = {
    {"QueryInterface", 3, dsound_method_ok},
    {"AddRef", 1, dsound_method_add_ref},
    {"Release", 1, dsound_buffer_release},
    {"GetCaps", 2, dsound_buffer_get_caps},
    {"GetCurrentPosition", 3, dsound_buffer_get_current_position},
    {"GetFormat", 4, dsound_buffer_get_format},
    {"GetVolume", 2, dsound_buffer_get_volume},
    {"GetPan", 2, dsound_buffer_get_pan},
    {"GetFrequency", 2, dsound_buffer_get_frequency},
    {"GetStatus", 2, dsound_buffer_get_status},
    {"Initialize", 3, dsound_method_ok},
    {"Lock", 8, dsound_buffer_lock},
    {"Play", 4, dsound_buffer_play},
    {"SetCurrentPosition", 2, dsound_buffer_set_current_position},
    {"SetFormat", 2, dsound_buffer_set_format},
    {"SetVolume", 2, dsound_buffer_set_volume},
    {"SetPan", 2, dsound_buffer_set_pan},
    {"SetFrequency", 2, dsound_buffer_set_frequency},
    {"Stop", 1, dsound_buffer_stop},
    {"Unlock", 5, dsound_method_ok},
    {"Restore", 1, dsound_method_ok},
};

// Allocates one 32-bit word per row and fills each with the address of a new stub; the row and
// prefix together give the stub a name such as IDirectSound::GetCaps.
uint32_t table_build(const char* prefix, const MethodRow* rows, uint32_t count) {
  uint32_t table = guest_misc_alloc(4 * count);
  for (uint32_t i = 0; i < count; ++i) {
    guest_w32(table + 4 * i, guest_stub_create(std::string(prefix) + rows[i].name, rows[i].words, rows[i].function));
  }
  return table;
}

}  // namespace

// The table is registered without a count, so the null row marks its end and must stay last.
const EmuExport emu_dsound_exports[] = {
    {"DirectSoundCreate", 3, DirectSoundCreate},
    {nullptr, 0, nullptr},
};

void dsound_register() { emu_api_register_table(emu_dsound_exports); }

// The first word is the method table pointer that the game's calls go through; the other words
// start at zero. The caller frees the object if it is never handed out.
uint32_t dsound_object_new(uint32_t table) {
  uint32_t object = guest_heap_alloc(kDsObjectBytes);
  std::memset(guest_ptr(object), 0, kDsObjectBytes);
  guest_w32(object, table);
  return object;
}

// The in_use test keeps an address left in a free entry from matching. The pointer is good only
// while the caller holds the lock.
EmuSoundBuffer* dsound_entry_locked(uint32_t object) {
  for (EmuSoundBuffer& b : g_dsound.buffers) {
    if (b.in_use != 0 && b.object == object) return &b;
  }
  return nullptr;
}

// Nothing is reserved here: the caller must set in_use before it lets go of the lock, or the next
// search finds the same entry.
EmuSoundBuffer* dsound_free_entry_locked() {
  for (EmuSoundBuffer& b : g_dsound.buffers) {
    if (b.in_use == 0) return &b;
  }
  return nullptr;
}

uint32_t DirectSoundCreate(uint32_t args) {
  // Leaves before lock_made is set, so the mixer keeps giving silence.
  if (host_environment("KVR_NOSOUND") != nullptr) return kDsErrNoDriver;
  g_dsound.lock_made.store(true);
  // Both tables are built together on the first call, so testing one is enough. Later calls share
  // them and only make a new object.
  if (g_dsound.methods.direct_sound == 0) {
    g_dsound.methods.direct_sound = table_build("IDirectSound::", kDirectSoundRows, kDsDirectSoundSlots);
    g_dsound.methods.buffer = table_build("IDirectSoundBuffer::", kBufferRows, kDsBufferSlots);
  }
  dsound_store(dsound_arg(args, 1), dsound_object_new(g_dsound.methods.direct_sound));
  host_log("DirectSoundCreate");
  return kDsOk;
}

uint32_t dsound_method_add_ref(uint32_t) { return 1; }
uint32_t dsound_method_ok(uint32_t) { return kDsOk; }

// Copies the entry under the lock so that the caller can read it afterwards without one; with a
// null `out` it only tells whether the buffer exists.
bool dsound_buffer_get(uint32_t object, EmuSoundBuffer* out) {
  std::lock_guard<std::mutex> hold(g_dsound.lock);
  const EmuSoundBuffer* b = dsound_entry_locked(object);
  if (b == nullptr) return false;
  if (out != nullptr) *out = *b;
  return true;
}

uint32_t dsound_buffers_in_use() {
  std::lock_guard<std::mutex> hold(g_dsound.lock);
  uint32_t n = 0;
  for (const EmuSoundBuffer& b : g_dsound.buffers) n += b.in_use != 0 ? 1 : 0;
  return n;
}

bool dsound_lock_made() { return g_dsound.lock_made.load(); }

DsoundMethodTables dsound_method_tables() { return g_dsound.methods; }

// Clearing the method tables makes the next DirectSoundCreate build them again.
void dsound_reset() {
  {
    // This scope ends before movie_audio_reset takes the ring's lock, so the two locks are not
    // held together.
    std::lock_guard<std::mutex> hold(g_dsound.lock);
    for (EmuSoundBuffer& b : g_dsound.buffers) b = EmuSoundBuffer{};
    g_dsound.methods = DsoundMethodTables{};
    g_dsound.lock_made.store(false);
  }
  g_dsound.output_rate.store(48000);
  movie_audio_reset();
}
