// The whole-disc rip: every audio track of a CD letter (or a selection),
// each through the route its format needs, into files named by a template,
// with a log of checksums and a cue sheet beside them.
#pragma once

#include <string>

#include "CdDisc.h"
#include "Runner.h"

namespace quenlix {

// Exit status of a whole-disc rip whose every track was ripped but whose
// reads of some track never agreed (--verify).
constexpr int kExitUnverified = 10;

struct DiscRipOptions {
    std::string selection; // "2-5,7"; empty for every track
    std::string folder = "."; // -o
    std::string format = "wav"; // --to
    std::string nameTemplate; // --name; empty for the default
    bool bVerify = false;
    ConvertOptions convert;
};

// Reads the letter's disc for `rip`: kExitOk, or kExitNoToc after printing
// why (no CD letter, a missing image, an unreadable disc).
int CheckDisc(char letter, Disc& disc);

// Rips the disc in the letter's drive; a status of Runner.h, kExitOk,
// kExitUsage or kExitUnverified. Errors are printed.
int RunDiscRip(char letter, const DiscRipOptions& options);

} // namespace quenlix
