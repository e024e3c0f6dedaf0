#pragma once
// The emulated file, search, folder and drive calls (the guest file system's API face).
#include <cstdint>

constexpr uint32_t kInvalidHandleValue = 0xFFFFFFFF;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorPathNotFound = 3;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorNoMoreFiles = 18;
constexpr uint32_t kErrorNoAccess = 998;  // a guest buffer that does not fit in guest memory
constexpr uint32_t kGenericWrite = 0x40000000;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;
constexpr uint32_t kFileAttributeDirectory = 16;
constexpr uint32_t kFileAttributeArchive = 32;
constexpr uint32_t kReadStreamBuffer = 131072;  // read-ahead of files opened for reading
constexpr const char* kGuestCurrentFolder = "C:\\KVR";

uint32_t CreateFileA(uint32_t args);
uint32_t ReadFile(uint32_t args);
uint32_t WriteFile(uint32_t args);
uint32_t SetFilePointer(uint32_t args);
uint32_t GetFileSize(uint32_t args);
uint32_t DeleteFileA(uint32_t args);
uint32_t GetFileAttributesA(uint32_t args);
uint32_t FindFirstFileA(uint32_t args);
uint32_t FindNextFileA(uint32_t args);
uint32_t FindClose(uint32_t args);
uint32_t GetCurrentDirectoryA(uint32_t args);
uint32_t SetCurrentDirectoryA(uint32_t args);
uint32_t GetDiskFreeSpaceA(uint32_t args);
uint32_t GetDriveTypeA(uint32_t args);
