// The man pages the build writes: one for quenlix and one per command, each
// showing the same options as the help text it was made from.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TempPrefix.h"

using qxtest::Captured;
using qxtest::RunCaptured;
using qxtest::ShellQuoted;

namespace {

std::string Quenlix() { return ShellQuoted(std::string(QX_TEST_BIN_DIR) + "/quenlix"); }

std::vector<std::string> CommandNames()
{
    Captured help = RunCaptured(Quenlix() + " --help");
    std::vector<std::string> names;
    std::istringstream in(help.output);
    bool bIn = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "Commands:")
            bIn = true;
        else if (line.empty())
            bIn = false;
        else if (bIn)
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

// "--select", "-h": every option a text mentions, but not the "-" of "plug-in".
std::set<std::string> Options(const std::string& text)
{
    static const std::regex option(R"((?:^|[^A-Za-z0-9_-])(--?[A-Za-z][A-Za-z0-9-]*))");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert((*it)[1]);
    return found;
}

// The page as man shows it, in plain ASCII, without hyphenation.
Captured Rendered(const std::string& page)
{
    return RunCaptured("LC_ALL=C MANWIDTH=100 man --no-hyphenation --no-justification -l "
        + ShellQuoted(std::string(QX_TEST_BUILD_DIR) + "/share/man/man1/" + page + ".1.gz"));
}

TEST(ManPages, EveryCommandHasAPageWithTheOptionsOfItsHelp)
{
    std::vector<std::string> names = CommandNames();
    ASSERT_GE(names.size(), 8u);
    names.insert(names.begin(), "");
    for (const std::string& name : names) {
        std::string page = name.empty() ? "quenlix" : "quenlix-" + name;
        SCOPED_TRACE(page);
        Captured help = RunCaptured(Quenlix() + " " + name + " --help");
        ASSERT_EQ(help.status, 0) << help.output;
        Captured man = Rendered(page);
        ASSERT_EQ(man.status, 0) << man.output;
        EXPECT_NE(man.output.find("SYNOPSIS"), std::string::npos) << man.output;
        EXPECT_EQ(Options(man.output), Options(help.output)) << man.output;
    }
}

TEST(ManPages, TheMainPageListsEveryCommandAndItsPage)
{
    Captured man = Rendered("quenlix");
    ASSERT_EQ(man.status, 0) << man.output;
    for (const std::string& name : CommandNames()) {
        EXPECT_NE(man.output.find("\n       " + name), std::string::npos) << name;
        EXPECT_NE(man.output.find("quenlix-" + name + "(1)"), std::string::npos) << name;
    }
}

} // namespace
