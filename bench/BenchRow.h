// How a benchmark program reports a measurement to scripts/bench.sh: one
// QXBENCH line with its samples, judged and tabulated there.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qxbench {

inline std::string Samples(const std::vector<double>& values)
{
    std::string out;
    for (double v : values) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%.6g", out.empty() ? "" : ",", v);
        out += one;
    }
    return out.empty() ? "-" : out;
}

// target is "<=N" or ">=N". With peer samples, sample i of ours and of peer
// were measured as one pair and the target bounds the ratio ours / peer.
inline void Row(const char* name, const char* unit, const char* target, const std::vector<double>& ours,
    const std::vector<double>& peer = {})
{
    std::printf("QXBENCH\t%s\t%s\t%s\t%s\t%s\n", name, unit, target, Samples(ours).c_str(), Samples(peer).c_str());
    std::fflush(stdout);
}

} // namespace qxbench
