// Cue sheets: the input is the sheet, beside raw and WAVE files it may name.
#include <cstddef>
#include <cstdint>

#include "FuzzDisc.h"
#include "FuzzSandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::WriteDiscFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qxfuzz::WriteFile(qxfuzz::WorkPath("disc.cue"), data, size);
    qxfuzz::ReadDisc(qxfuzz::WorkPath("disc.cue"));
    return 0;
}
