// The dialog's quality lines ("Stereo - 44 kHz - 128 kbps"): the input is
// one line of any bytes up to its first NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSandbox.h"
#include "QualityDialog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string line(reinterpret_cast<const char*>(data), size);
    LONG channels = -1, kHz = -1, kbps = -1;
    ParseQualityLine(line.c_str(), &channels, &kHz, &kbps);
    QX_FUZZ_CHECK(channels == 1 || channels == 2);
    // At most nine digits count, so the numbers stay far from LONG's end.
    QX_FUZZ_CHECK(kHz >= 0 && kHz <= 999999999 && kbps >= 0 && kbps <= 999999999);
    return 0;
}
