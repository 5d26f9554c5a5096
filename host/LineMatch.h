// Finding the line of a plug-in's list that a person means by what they
// typed: "stereo 44khz 128kbps" for "Stereo -44kHz-128 kbps", or "128 kbps"
// when only one line has it.
//
// Text is compared as words: runs of letters (any case) and runs of digits,
// everything else only separating them, so "44kHz" is "44" "khz" and the
// spacing and dashes of a line do not matter. A line is meant when its words
// are those typed; else the lines that hold the typed words in their order
// ("stereo 44 128"), a number and the unit after it together ("32 kbps" is
// no 32 kHz line's), the last one maybe cut short ("128 kb"), are the
// candidates, and one candidate is the line meant.
#pragma once

#include <string>
#include <vector>

namespace quenlix {

struct LineChoice {
    int nIndex = -1; // the line meant, else -1
    std::vector<std::string> candidates; // with nIndex -1: several lines fit these (none: no line fits)
};

LineChoice MatchLine(const std::vector<std::string>& lines, const std::string& text);

// A bitrate as ffmpeg's -b takes it, in whole kbps: "128k", "128kbps",
// "128000" (bits a second); a bare number below 1000 is taken as kbps.
// False for anything else (0, "12.5k", "fast", "1500" bits a second).
bool ParseBitrate(const std::string& text, int* pnKbps);

// The line of nKbps kbps ("... 128 kbps"). Of several, the one that shares
// the most words with the line preselected now (the stored quality's), so
// that -b changes the bitrate and keeps the rest; a tie is ambiguous.
LineChoice MatchBitrate(const std::vector<std::string>& lines, int nKbps, int nPreselected);

} // namespace quenlix
