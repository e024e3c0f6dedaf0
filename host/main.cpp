// Program entry: the whole run is the shell's (host/shell/startup.h).
#include "host/shell/startup.h"

int main(int argc, char** argv) { return host_main(argc, argv); }
