// The host's fuzz targets run the real quenlix command line in-process: its
// main() is built under this name (see tests/fuzz/CMakeLists.txt), beside
// libFuzzer's own main().
#pragma once

#include <string>
#include <vector>

int QxHostMain(int argc, char** argv);

namespace qxfuzz {

// Runs "quenlix ARGS..." and returns its exit status, checking that it is
// one the host documents. Standard output goes to `output` when given, else
// nowhere.
int RunHost(const std::vector<std::string>& args, std::string* output = nullptr);

} // namespace qxfuzz
