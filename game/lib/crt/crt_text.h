#pragma once
// The game's C run-time routines for strings, characters, numbers, sorting, searching, random
// numbers, time and the heap.
//
// Routines with a fixed argument list take eax, edx, ebx, ecx in order and answer in eax; they
// keep every other register. Strings are read only up to the end of guest memory: an unterminated
// string at the top of memory ends there.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kRtStrncpy = 0x482890;  // eax dest, edx src, ebx count; eax = dest
constexpr uint32_t kRtStrcmp = 0x476290;   // eax a, edx b; -1, 0 or 1 (bytes unsigned)
constexpr uint32_t kRtStricmp = 0x488723;  // eax a, edx b; A-Z folded to lower case; 0 when equal
constexpr uint32_t kRtIsalnum = 0x4920AC;  // eax character; non-zero for A-Z, a-z, 0-9
constexpr uint32_t kRtAtoi = 0x481F93;     // eax text; eax = value
constexpr uint32_t kRtRand = 0x487BF8;     // eax = 0..32767, per guest thread
constexpr uint32_t kRtSrand = 0x487C1C;    // eax seed
constexpr uint32_t kRtTime = 0x487BBF;     // eax 0 or an address; eax = seconds since 1970
// x87: ST(0) rounded toward zero in place; the control word and every register kept.
constexpr uint32_t kRtRoundTowardZero = 0x4891AC;

void rt_strncpy(GuestCpuState& c);
void rt_strcmp(GuestCpuState& c);
void rt_stricmp(GuestCpuState& c);
void rt_isalnum(GuestCpuState& c);
void rt_atoi(GuestCpuState& c);
void rt_rand(GuestCpuState& c);
void rt_srand(GuestCpuState& c);
void rt_time(GuestCpuState& c);
void rt_round_toward_zero(GuestCpuState& c);

// Routines of the same convention that have no known guest entry address: callable as routines
// (registers set, return address pushed) from our own code.
void rt_strncmp(GuestCpuState& c);  // eax a, edx b, ebx count; -1, 0 or 1
void rt_qsort(GuestCpuState& c);    // eax base, edx count, ebx element size, ecx compare routine

// Plain host-callable forms over guest memory.
uint32_t crt_strlen(uint32_t s);
uint32_t crt_strcpy(uint32_t dest, uint32_t src);  // answers dest
uint32_t crt_strncpy(uint32_t dest, uint32_t src, uint32_t count);
int32_t crt_strcmp(uint32_t a, uint32_t b);
int32_t crt_strncmp(uint32_t a, uint32_t b, uint32_t count);
int32_t crt_stricmp(uint32_t a, uint32_t b);
int32_t crt_tolower(int32_t ch);  // C locale: only A-Z change
int32_t crt_toupper(int32_t ch);  // C locale: only a-z change
int32_t crt_isalnum(int32_t ch);  // C locale: 0 outside 0..255 and for bytes 128..255
int32_t crt_atoi(uint32_t text);

// Sort and binary search over a guest table. The compare routine is a guest routine: it gets the
// two element addresses in eax and edx and also as two stack words (caller removes), so either
// convention reads them; it answers negative, 0 or positive in eax. Calls run on `c`.
void crt_qsort(GuestCpuState& c, uint32_t base, uint32_t count, uint32_t size, uint32_t compare);
uint32_t crt_bsearch(GuestCpuState& c, uint32_t key, uint32_t base, uint32_t count, uint32_t size,
                     uint32_t compare);  // address of an equal element, or 0

// Random generator state (one seed per guest thread, kept on the host side).
uint32_t crt_rand_next();
void crt_srand_set(uint32_t seed);
void crt_random_reset();  // forgets every thread's seed (each starts again at 1)

// The clock behind rt_time: the host's wall clock unless a source is set (tests).
using CrtTimeSource = int64_t (*)();
void crt_time_set_source(CrtTimeSource source);  // nullptr: the wall clock
uint32_t crt_time(uint32_t out);                  // stores at out when it is not 0

// Heap allocation and release over the guest heap.
uint32_t crt_malloc(uint32_t n);  // 0 when the request can never fit
void crt_free(uint32_t address);  // 0 is ignored
