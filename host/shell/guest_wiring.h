#pragma once
// What start-up connects between the emulated Windows calls, the devices and the shell: the
// import binding the program loader uses, and the hooks by which the game's calls reach the
// shell. Start-up calls both; tests that load a program or run the game's calls call them too,
// so they go through the same wiring as the program.

// The import binding, in start-up's order: DirectDraw, DirectSound, the socket library's lookup
// and the force-feedback library's lookup. Call before the program is loaded.
void host_imports_bind();

// MessageBoxA and MessageBoxExA show the stop dialog; GetMessageA runs the host pump; guest
// thread handles come from the kernel-object table's counter (so no thread shares a handle with
// an event or a file).
void host_guest_hooks_install();

// The crash report and the fatal stop show their texts in the message dialog. Start-up connects
// them as soon as it installs the crash filter, so that a stop in any later step of the start-up
// reaches the player (a windowed program has no terminal).
void host_stop_dialogs_install();

// The extra track's hooks in the guest file system: its path redirect and the lamp overlay on
// the road file's reads. Part of host_guest_hooks_install; tests of the file system call it too.
void host_file_hooks_install();

// The crash report's dialog: the error icon, "OK", the program's window as owner when it
// exists, and no pausing (the crashing thread may hold anything).
void host_crash_dialog(const char* text);

// The race hooks' notes: each race step's host time for the pads (a race is on while it is young),
// the step count for the input pump, and each race frame's time for the input pump. Part of
// host_guest_hooks_install.
void host_race_hooks_install();
