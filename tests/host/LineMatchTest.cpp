// What a typed quality means among a list's lines, and the bitrates -b takes.
#include "LineMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quenlix::LineChoice;

const std::vector<std::string> kLines = {"Stereo -48kHz-128 kbps", "Stereo -44kHz-128 kbps", "Stereo -44kHz- 64 kbps",
    "Stereo -32kHz- 64 kbps", "Stereo -44kHz- 32 kbps", "Mono  -44kHz- 32 kbps", "Mono  - 8kHz- 24 kbps"};

// The line chosen ("" for none) and how many candidates were offered.
std::pair<std::string, std::size_t> Shown(const LineChoice& c)
{
    return {c.nIndex < 0 ? "" : kLines[static_cast<std::size_t>(c.nIndex)], c.candidates.size()};
}

TEST(LineMatch, TypedTextNamesOneLineOrSeveralOrNone)
{
    const struct {
        const char* text;
        const char* line;
        std::size_t nCandidates;
    } cases[] = {
        {"Stereo -44kHz-128 kbps", "Stereo -44kHz-128 kbps", 0},
        {"STEREO 44 KHZ 128KBPS", "Stereo -44kHz-128 kbps", 0},
        {"44 128", "Stereo -44kHz-128 kbps", 0},
        {"48", "Stereo -48kHz-128 kbps", 0},
        {"8 khz", "Mono  - 8kHz- 24 kbps", 0},
        {"128 kb", "", 2}, // a word cut short at the end
        {"28 kbps", "", 0}, // numbers are whole words
        {"32 kbps", "", 2}, // not the 32 kHz line: a number stays with its unit
        {"stereo 64", "", 2},
        {"kbps stereo", "", 0}, // words in the line's order
        {"", "", 0},
        {"  -  ", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Shown(quenlix::MatchLine(kLines, c.text)), std::make_pair(std::string(c.line), c.nCandidates));
    }
}

TEST(LineMatch, BitratesAsFfmpegTakesThemAndTheLineNearestTheStoredOne)
{
    const struct {
        const char* text;
        int nKbps; // 0: refused
    } rates[] = {{"128k", 128}, {"128K", 128}, {"128kbps", 128}, {"96kb/s", 96}, {"128000", 128}, {"64", 64},
        {"1500", 0}, {"0", 0}, {"12.5k", 0}, {"fast", 0}, {"k", 0}, {"128 k", 0}, {"9999999999", 0}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.text);
        int nKbps = 0;
        EXPECT_EQ(quenlix::ParseBitrate(r.text, &nKbps), r.nKbps != 0);
        if (r.nKbps != 0) {
            EXPECT_EQ(nKbps, r.nKbps);
        }
    }
    // With Stereo 44 kHz 64 kbps stored, 128 kbps keeps stereo and 44 kHz;
    // with nothing preselected the two 128 kbps lines are alike.
    EXPECT_EQ(Shown(quenlix::MatchBitrate(kLines, 128, 2)), std::make_pair(kLines[1], std::size_t {0}));
    EXPECT_EQ(Shown(quenlix::MatchBitrate(kLines, 128, -1)), std::make_pair(std::string(), std::size_t {2}));
    EXPECT_EQ(Shown(quenlix::MatchBitrate(kLines, 32, 6)), std::make_pair(kLines[5], std::size_t {0}));
    EXPECT_EQ(Shown(quenlix::MatchBitrate(kLines, 44, 2)), std::make_pair(std::string(), std::size_t {0}));
}

} // namespace
