#pragma once
// Plugs the devices (presenter, sound, movies, input and force feedback) into the shell's service
// tables: start-up, the window, the pump and the exit. The program calls it once before start-up;
// tests of the shell leave it out and set their own services.
void host_device_services_install();
