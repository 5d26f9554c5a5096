// WAVE files that a cue sheet names: the input is the file; the sheet puts
// two tracks in it, the second at its third frame.
#include <cstddef>
#include <cstdint>

#include "FuzzDisc.h"
#include "FuzzSandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::WriteFile(qxfuzz::WorkPath("disc.cue"),
        "FILE \"in.wav\" WAVE\n"
        "  TRACK 01 AUDIO\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    INDEX 01 00:00:02\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    qxfuzz::WriteFile(qxfuzz::WorkPath("in.wav"), data, size);
    qxfuzz::ReadDisc(qxfuzz::WorkPath("disc.cue"));
    return 0;
}
