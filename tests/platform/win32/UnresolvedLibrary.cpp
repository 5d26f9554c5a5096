// A library that cannot be bound: it calls a function that no library defines.
extern "C" int KernelTestNowhere();

extern "C" __attribute__((visibility("default"))) int KernelTestCallsNowhere() { return KernelTestNowhere(); }
