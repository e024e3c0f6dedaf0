#pragma once
// The process, module, console, memory and time calls, whose answers are fixed or trivial.
#include <cstdint>
#include <ctime>

constexpr uint32_t kGuestVersion = 0xC0000004;        // Windows 95, version 4.0
constexpr uint32_t kGuestLibraryHandle = 0x77000000;  // what LoadLibraryA hands out
constexpr const char* kGuestModuleFileName = "C:\\KVR\\KVR_WIN.EXE";
constexpr uint32_t kGuestModuleFileNameLength = 18;
constexpr uint32_t kSystemTimeBytes = 16;
constexpr uint32_t kTimeZoneInformationBytes = 172;
constexpr uint32_t kMemoryStatusBytes = 32;

// Where GetCommandLineA and GetEnvironmentStrings point: set once at start by whoever builds the
// command line and the environment block in the misc area. 0 until then.
void emu_process_set_environment(uint32_t command_line, uint32_t environment_block);

// Tests: forgets the environment addresses and the MessageBoxExA stub, clears the last error.
void emu_process_reset();

// Fills a SYSTEMTIME at `address` from broken-down local time; nullptr writes the fallback
// 1996-06-17 (Monday) 12:00:00.000.
void emu_system_time_write(uint32_t address, const std::tm* local);

uint32_t GetVersion(uint32_t args);
uint32_t GetCommandLineA(uint32_t args);
uint32_t GetEnvironmentStrings(uint32_t args);
uint32_t GetStdHandle(uint32_t args);
uint32_t GetFileType(uint32_t args);
uint32_t WriteConsoleA(uint32_t args);
uint32_t OutputDebugStringA(uint32_t args);
uint32_t GetLastError(uint32_t args);
uint32_t GetCurrentProcess(uint32_t args);
[[noreturn]] uint32_t ExitProcess(uint32_t args);

uint32_t GetModuleHandleA(uint32_t args);
uint32_t GetModuleFileNameA(uint32_t args);
uint32_t GetProcAddress(uint32_t args);
uint32_t LoadLibraryA(uint32_t args);

uint32_t GlobalAlloc(uint32_t args);
uint32_t LocalAlloc(uint32_t args);
uint32_t GlobalLock(uint32_t args);
uint32_t GlobalMemoryStatus(uint32_t args);

uint32_t GetLocalTime(uint32_t args);
uint32_t GetTimeZoneInformation(uint32_t args);
uint32_t GetTickCount(uint32_t args);
