// The bash completion, driven as bash drives it (COMP_WORDS, COMP_CWORD and
// the completion function) against the build's quenlix and plug-ins: what
// it offers, and that it only ever asks quenlix to list.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Media.h"
#include "TempPrefix.h"

using qxtest::Captured;
using qxtest::RunCaptured;
using qxtest::ShellQuoted;

namespace {

class BashCompletion : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A quenlix that notes each call before it runs the real one.
        std::string bin = qxtest::MakeDir("bin");
        m_log = qxtest::TestRoot() + "/calls.log";
        m_quenlix = bin + "/quenlix";
        qxtest::WriteFile(m_quenlix,
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + ShellQuoted(m_log) + "\nexec "
                + ShellQuoted(std::string(QX_TEST_BIN_DIR) + "/quenlix") + " \"$@\"\n");
        ASSERT_EQ(qxtest::Run("chmod +x " + ShellQuoted(m_quenlix)), 0);
    }

    // What completing the last of words offers, one entry a line.
    std::vector<std::string> Complete(const std::vector<std::string>& words) const
    {
        std::string array = ShellQuoted(m_quenlix);
        for (const std::string& w : words) {
            array += ' ';
            array += ShellQuoted(w);
        }
        std::string script = "source " + ShellQuoted(std::string(QX_TEST_SOURCE_DIR) + "/host/shell/quenlix.bash")
            + "; COMP_WORDS=(" + array + "); COMP_CWORD=" + std::to_string(words.size())
            + "; COMPREPLY=(); _quenlix; printf '%s\\n' \"${COMPREPLY[@]}\"";
        Captured r = RunCaptured("bash -c " + ShellQuoted(script) + " </dev/null");
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<std::string> offered;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                offered.push_back(line);
        return offered;
    }

    std::string m_quenlix, m_log;
};

bool Holds(const std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& s : list)
        if (s == item)
            return true;
    return false;
}

TEST_F(BashCompletion, OffersCommandsOptionsPlugInsLinesAndDrives)
{
    // A disc image on d:, so that rip has a CD letter to offer.
    std::string disc = qxtest::MakeDir("disc");
    qxtest::WriteFile(disc + "/disc.bin", std::string(2352 * 75, '\0'));
    qxtest::WriteFile(disc + "/disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(qxtest::Run(ShellQuoted(std::string(QX_TEST_BIN_DIR) + "/quenlix")
                  + " drives map d: " + ShellQuoted(disc + "/disc.cue") + " >/dev/null"),
        0);

    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> offered; // each must be offered
        std::vector<std::string> notOffered;
    } cases[] = {
        {{"co"}, {"config", "convert"}, {"rip", "--help"}},
        {{"config", ""}, {"Asfenc", "WAVE\\ to\\ WMA\\ Converter", "Trackgrab", "Omnidec"}, {}},
        {{"enable", "Om"}, {"Omnidec"}, {"Asfenc"}},
        {{"convert", "--ov"}, {"--overwrite"}, {"--json"}},
        {{"config", "Asfenc", "--"}, {"--select", "--snapshot", "--list"}, {}},
        {{"config", "Asfenc", "--select", "Stereo -44kHz-12"}, {"Stereo\\ -44kHz-128\\ kbps"},
            {"Stereo\\ -48kHz-128\\ kbps"}},
        {{"rip", ""}, {"d:"}, {"c:"}},
        {{"drives", ""}, {"map", "unmap"}, {}},
        {{"drives", "unmap", ""}, {"c:", "d:"}, {}},
        {{"registry", "e"}, {"export"}, {"set"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.words)
            shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        std::vector<std::string> offered = Complete(c.words);
        for (const std::string& want : c.offered)
            EXPECT_TRUE(Holds(offered, want)) << want;
        for (const std::string& not_wanted : c.notOffered)
            EXPECT_FALSE(Holds(offered, not_wanted)) << not_wanted;
    }
}

// Completing anywhere in a conversion or a rip runs quenlix only to list:
// help texts, plug-in names, drives and dialog lines, never the command.
TEST_F(BashCompletion, OnlyEverAsksQuenlixToList)
{
    std::string work = qxtest::MakeDir("work");
    ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=duration=1", work + "/a.wav"));
    const std::vector<std::vector<std::string>> lines = {{""}, {"convert", work + "/a.wav", ""},
        {"convert", work + "/a.wav", work + "/b.wma", ""}, {"convert", "--to", "wma", work + "/a.wav", ""},
        {"rip", "d:", "1", ""}, {"route", work + "/a.wav", ""}, {"config", "Asfenc", ""},
        {"config", "Asfenc", "--select", ""}, {"disable", ""}, {"drives", "map", "e:", ""}, {"registry", "delete", ""}};
    for (const auto& words : lines)
        Complete(words);
    std::istringstream log(qxtest::ReadFile(m_log));
    int nCalls = 0;
    for (std::string call; std::getline(log, call); ++nCalls) {
        bool bListing = call == "--help" || call == "plugins --names" || call == "drives"
            || (call.size() > 7 && call.compare(call.size() - 7, 7, " --help") == 0)
            || (call.rfind("config ", 0) == 0 && call.size() > 7 && call.compare(call.size() - 7, 7, " --list") == 0);
        EXPECT_TRUE(bListing) << call;
    }
    EXPECT_GT(nCalls, 0);
    EXPECT_FALSE(qxtest::FileExists(work + "/b.wma"));
    EXPECT_FALSE(qxtest::FileExists(work + "/a.wma"));
}

} // namespace
