// RipCdTrack run straight from a test, with what it left behind.
#pragma once

#include <optional>
#include <string>

#include "CdRipper.h"
#include "TempPrefix.h"

namespace qxtest {

struct RipResult {
    int result;
    std::optional<std::string> file; // nullopt when no file is left
};

inline RipResult Rip(const std::string& source, const std::string& dest, HWND hWnd = nullptr, int* stop = nullptr)
{
    int noStop = 0;
    int result = RipCdTrack(source.c_str(), dest.c_str(), hWnd, stop ? stop : &noStop);
    if (!FileExists(dest))
        return {result, std::nullopt};
    return {result, ReadFile(dest)};
}

} // namespace qxtest
