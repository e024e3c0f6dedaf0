#pragma once
// Entry addresses of the developer screens' routines (hotkeys, heap browser and its pages, help
// pages, screen capture), and the heap browser's state words that several of them read. Each
// routine is written in the file of its own topic under game/dev/; callers elsewhere in the game
// include this header.
#include <cstdint>

// Shared small routines of the developer screens.
constexpr uint32_t kDevShowFrame = 0x4929A0;      // ()
constexpr uint32_t kDevReadKeyUpper = 0x4929C8;   // () -> eax = key, a..z folded, 0 when none
constexpr uint32_t kDevWaitKeyUpper = 0x492A08;   // () -> eax = key, a..z folded
constexpr uint32_t kDevClearAndShow = 0x492A4C;   // eax = pixel value
constexpr uint32_t kDevHeapHead = 0x492A7C;       // () -> eax = current heap's first record
constexpr uint32_t kDevSetPageRows = 0x4959E4;    // eax = output mode
constexpr uint32_t kDevNextHeap = 0x495A10;       // eax = step -> eax = 24 x heap

// Help pages.
constexpr uint32_t kDevHelpPages = 0x494B44;      // eax = output mode

// Heap list.
constexpr uint32_t kHbListDraw = 0x495254;
constexpr uint32_t kHbHeapStats = 0x493588;
constexpr uint32_t kHbRowFetch = 0x4935F0;
constexpr uint32_t kHbRowSelect = 0x49511C;
constexpr uint32_t kHbFlagText = 0x4951AC;
constexpr uint32_t kHbAddressText = 0x4936C4;
constexpr uint32_t kHbPassCount = 0x493558;

// Block flags panel.
constexpr uint32_t kHbFlagsPopup = 0x4936D4;      // eax = flags, edx = serial, ebx = output

// Block hex editor.
constexpr uint32_t kHbHexEditor = 0x493C3C;       // eax = data, edx = size, ebx = output
constexpr uint32_t kHbHexRows = 0x49400C;

// Screen capture.
constexpr uint32_t kDevCaptureScreen = 0x49290C;  // (file name)
constexpr uint32_t kDevCapturePixels = 0x4926D4;  // (buffer)
constexpr uint32_t kDevCaptureHotkey = 0x4A1D40;  // () Ctrl+V
constexpr uint32_t kDevNoticeBar = 0x4A5260;      // (text, duration)

// Shape and bitmap pages.
constexpr uint32_t kDevShapePage = 0x493080;
constexpr uint32_t kDevShapeInfo = 0x492A98;
constexpr uint32_t kDevShapeDump = 0x492D98;
constexpr uint32_t kDevFreeFileName = 0x4950A0;
constexpr uint32_t kDevBitmapPage = 0x494A68;
constexpr uint32_t kDevArchiveFields = 0x492D68;

// Heap dump to a file.
constexpr uint32_t kHbDumpFile = 0x494284;        // ()
constexpr uint32_t kHbDumpWrite = 0x49418C;       // (stream, file name) -> eax

// Palette page.
constexpr uint32_t kDevPalettePage = 0x494324;
constexpr uint32_t kDevPaletteLabels = 0x4949DC;
constexpr uint32_t kDevDrawFrame = 0x4A5430;

// Heap browser.
constexpr uint32_t kHeapBrowserScreen = 0x495E80;      // ()
constexpr uint32_t kHeapBrowserTextScreen = 0x495E88;  // ()

// Developer hotkeys.
constexpr uint32_t kDevHotkeysInit = 0x4A1D80;       // ()
constexpr uint32_t kDevToggleFullscreen = 0x4A1D10;  // () Ctrl+W
constexpr uint32_t kDevConfirmQuit = 0x4A521C;
constexpr uint32_t kDevPauseBox = 0x4A53EC;
constexpr uint32_t kDevMessageBox = 0x4A4F80;

// The heap browser's state (the browser owns these words; its pages read them).
constexpr uint32_t kHbRowsPerPage = 0x4C7C28;     // dword: 25 on the text screen, height / 8 on graphics
constexpr uint32_t kHbCurrentHeap = 0x4C7C38;     // dword: 0..15
constexpr uint32_t kHbFirstShownRow = 0x52F154;   // dword
constexpr uint32_t kHbSelectedRow = 0x52F160;     // dword
