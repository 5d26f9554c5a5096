// cdrdao .toc sheets: the input is the sheet, beside the raw files it may name.
#include <cstddef>
#include <cstdint>

#include "FuzzDisc.h"
#include "FuzzSandbox.h"

// libcdio, which reads these sheets, leaks on some that it refuses; only
// its own leaks are let through.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libcdio.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::Sandbox();
    qxfuzz::WriteDiscFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qxfuzz::WriteFile(qxfuzz::WorkPath("disc.toc"), data, size);
    qxfuzz::ReadDisc(qxfuzz::WorkPath("disc.toc"));
    return 0;
}
