// NRG images: the input is the whole image.
#include <cstddef>
#include <cstdint>

#include "FuzzDisc.h"
#include "FuzzSandbox.h"

// libcdio, which reads these images, leaks on some that it refuses; only
// its own leaks are let through.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libcdio.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::Sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qxfuzz::WriteFile(qxfuzz::WorkPath("disc.nrg"), data, size);
    qxfuzz::ReadDisc(qxfuzz::WorkPath("disc.nrg"));
    return 0;
}
