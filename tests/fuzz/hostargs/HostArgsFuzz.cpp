// The host's command line: the input is its arguments, separated by NUL
// bytes. Every command runs for real, in the sandbox, beside the plugins
// folder of the fuzz build (three plug-ins with fixed texts); each input
// starts from an empty hive and drive map.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzHost.h"
#include "FuzzSandbox.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::Sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kMaxArgs = 12;
    std::vector<std::string> args;
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < text.size() && args.size() < kMaxArgs;) {
        std::size_t end = text.find('\0', at);
        args.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    qxfuzz::ClearRegistry();
    qxfuzz::ClearDriveMap();
    qxfuzz::RunHost(args);
    return 0;
}
