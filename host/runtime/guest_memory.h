#pragma once
// The flat 256 MB guest address space, its map, and the word accessors every routine uses.
#include <cstdint>
#include <cstring>

constexpr uint32_t kGuestMemorySize = 0x10000000;
constexpr uint32_t kGuestImageBase = 0x00400000;
constexpr uint32_t kGuestCodeStart = 0x00401000;
constexpr uint32_t kGuestCodeEnd = 0x004AD000;  // one past the last code byte
constexpr uint32_t kGuestTrackTables = 0x005C0000;
constexpr uint32_t kGuestTib = 0x00D00000;
constexpr uint32_t kGuestMiscStart = 0x00D10000;
constexpr uint32_t kGuestMiscEnd = 0x00E00000;
constexpr uint32_t kGuestStubStart = 0x00E00000;
constexpr uint32_t kGuestStubEnd = 0x00E0FFF0;  // one past the stub area
constexpr uint32_t kGuestReturnSentinel = 0x00E0FFF0;
// Entry addresses of game routines the program image gives no address for (placement.h), one
// routine every 4 bytes; the dispatcher serves them like the image's code.
constexpr uint32_t kGuestPlacedCodeStart = 0x00E10000;
constexpr uint32_t kGuestPlacedCodeEnd = 0x00E20000;
// The host-written stand-in block: game data and records the image gives no address for.
constexpr uint32_t kGuestStandInStart = 0x00E20000;
constexpr uint32_t kGuestStandInEnd = 0x00F00000;
constexpr uint32_t kGuestStacksStart = 0x01000000;
constexpr uint32_t kGuestStackBytes = 0x00100000;
constexpr uint32_t kGuestHeapStart = 0x04000000;
constexpr uint32_t kGuestHeapEnd = 0x10000000;

// Base of the reservation; guest address A is guest_base[A]. Every 32-bit address and an access
// of up to 8 bytes at it lie inside the reservation; beyond 256 MB the access faults.
extern uint8_t* guest_base;

// Makes guest memory on first use (false when the host refuses), otherwise returns it to the state
// of a fresh one: all zero, misc area and heap empty.
bool guest_memory_make();
// Zeroes the memory and empties the allocators; tests start from here.
void guest_memory_reset();

inline uint8_t* guest_ptr(uint32_t a) { return guest_base + a; }

inline uint8_t guest_r8(uint32_t a) { return guest_base[a]; }
inline uint16_t guest_r16(uint32_t a) {
  uint16_t v;
  std::memcpy(&v, guest_base + a, 2);
  return v;
}
inline uint32_t guest_r32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, guest_base + a, 4);
  return v;
}
inline uint64_t guest_r64(uint32_t a) {
  uint64_t v;
  std::memcpy(&v, guest_base + a, 8);
  return v;
}
inline int8_t guest_rs8(uint32_t a) { return static_cast<int8_t>(guest_r8(a)); }
inline int16_t guest_rs16(uint32_t a) { return static_cast<int16_t>(guest_r16(a)); }
inline int32_t guest_rs32(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }
inline float guest_rf32(uint32_t a) {
  float v;
  std::memcpy(&v, guest_base + a, 4);
  return v;
}
inline double guest_rf64(uint32_t a) {
  double v;
  std::memcpy(&v, guest_base + a, 8);
  return v;
}

inline void guest_w8(uint32_t a, uint32_t v) { guest_base[a] = static_cast<uint8_t>(v); }
inline void guest_w16(uint32_t a, uint32_t v) {
  uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(guest_base + a, &w, 2);
}
inline void guest_w32(uint32_t a, uint32_t v) { std::memcpy(guest_base + a, &v, 4); }
inline void guest_w64(uint32_t a, uint64_t v) { std::memcpy(guest_base + a, &v, 8); }
inline void guest_wf32(uint32_t a, float v) { std::memcpy(guest_base + a, &v, 4); }
inline void guest_wf64(uint32_t a, double v) { std::memcpy(guest_base + a, &v, 8); }

// Copies bytes between host and guest memory.
inline void guest_read(uint32_t a, void* dst, uint32_t n) { std::memcpy(dst, guest_base + a, n); }
inline void guest_write(uint32_t a, const void* src, uint32_t n) { std::memcpy(guest_base + a, src, n); }

// Guest memory for hot loops: the same accessors over a base held in a local. A store through
// guest_base may, for all the compiler knows, change guest_base itself, so the free accessors
// reload it after every store; a GuestView taken into a local before the loop keeps the base in a
// register. The base never moves once guest memory is made, so a view stays valid as long as the
// process runs; take it with guest_view() after guest_memory_make.
struct GuestView {
  uint8_t* base;

  uint8_t* ptr(uint32_t a) const { return base + a; }
  uint8_t r8(uint32_t a) const { return base[a]; }
  uint16_t r16(uint32_t a) const {
    uint16_t v;
    std::memcpy(&v, base + a, 2);
    return v;
  }
  uint32_t r32(uint32_t a) const {
    uint32_t v;
    std::memcpy(&v, base + a, 4);
    return v;
  }
  uint64_t r64(uint32_t a) const {
    uint64_t v;
    std::memcpy(&v, base + a, 8);
    return v;
  }
  int8_t rs8(uint32_t a) const { return static_cast<int8_t>(r8(a)); }
  int16_t rs16(uint32_t a) const { return static_cast<int16_t>(r16(a)); }
  int32_t rs32(uint32_t a) const { return static_cast<int32_t>(r32(a)); }
  float rf32(uint32_t a) const {
    float v;
    std::memcpy(&v, base + a, 4);
    return v;
  }
  double rf64(uint32_t a) const {
    double v;
    std::memcpy(&v, base + a, 8);
    return v;
  }
  void w8(uint32_t a, uint32_t v) const { base[a] = static_cast<uint8_t>(v); }
  void w16(uint32_t a, uint32_t v) const {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(base + a, &w, 2);
  }
  void w32(uint32_t a, uint32_t v) const { std::memcpy(base + a, &v, 4); }
  void w64(uint32_t a, uint64_t v) const { std::memcpy(base + a, &v, 8); }
  void wf32(uint32_t a, float v) const { std::memcpy(base + a, &v, 4); }
  void wf64(uint32_t a, double v) const { std::memcpy(base + a, &v, 8); }
  void read(uint32_t a, void* dst, uint32_t n) const { std::memcpy(dst, base + a, n); }
  void write(uint32_t a, const void* src, uint32_t n) const { std::memcpy(base + a, src, n); }
};

inline GuestView guest_view() { return GuestView{guest_base}; }

// Copies the zero-terminated guest string at `a` into `buf` of `len` (>= 1) bytes: at most len-1
// characters, always terminated. Address 0 gives an empty string.
void guest_string_read(uint32_t a, char* buf, uint32_t len);
// Writes a host string with its terminating zero at `a`.
void guest_string_write(uint32_t a, const char* text);

// The misc area: a bump allocator for long-lived host-built guest objects.
uint32_t guest_misc_alloc(uint32_t n);
uint32_t guest_misc_strdup(const char* text);

// The guest heap behind GlobalAlloc/LocalAlloc and the host's guest-side buffers.
uint32_t guest_heap_alloc(uint32_t n);
void guest_heap_free(uint32_t address);

// Allocator state, for diagnostics and tests.
struct GuestHeapStats {
  uint32_t misc_next;
  uint32_t heap_top;
  uint32_t free_count;
  uint32_t free_capacity;
};
GuestHeapStats guest_heap_stats();
