// A library for the loader tests: one exported function, one hidden one.
extern "C" __attribute__((visibility("default"))) int KernelTestAnswer() { return 42; }

extern "C" int KernelTestHidden() { return 7; }
