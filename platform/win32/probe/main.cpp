// qx-libprobe: the child in which a library is tried before a process
// loads it (win32/probe.h).
#include "win32/probe.h"

int main(int argc, char** argv) { return QxRunProbeChild(argc, argv); }
