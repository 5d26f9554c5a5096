// quenlix config and about through the real binary, with a fixture whose
// Config is a dialog with a list and whose About is a message box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "TempPrefix.h"

namespace {

using qxtest::Result;
using qxtest::Sandbox;

TEST(ConfigCommandTest, SnapshotPrintsTheDialogAndPressesItsDefaultButton)
{
    Sandbox box({"FixDialog"});
    Result r = box.Run({"config", "FixDialog", "--snapshot"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Fixture Config"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("|>Line A"), std::string::npos) << r.out; // the selected line
    EXPECT_NE(r.out.find("Line C"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("> OK <"), std::string::npos) << r.out; // the default button
    // The dialog came from the plug-in's own resources, and OK was pressed.
    EXPECT_EQ(qxtest::ReadFile(box.Control("FixDialog") + ".config"), "FixDialog\nresult=1 chosen=Line A\n");
}

TEST(ConfigCommandTest, SelectChoosesTheLineAndPressesOk)
{
    Sandbox box({"FixDialog"});
    Result r = box.Run({"config", "fixdialog", "--select", "Line C"}); // the file title, any case
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ""); // nothing shown without --snapshot
    EXPECT_EQ(qxtest::ReadFile(box.Control("FixDialog") + ".config"), "FixDialog\nresult=1 chosen=Line C\n");

    r = box.Run({"config", "FixDialog", "--select", "Line Z"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Line B"), std::string::npos) << r.err; // the lines there are
    EXPECT_NE(qxtest::ReadFile(box.Control("FixDialog") + ".config").find("result=2 chosen=\n"), std::string::npos);
}

TEST(ConfigCommandTest, OnATerminalTheKeysDriveTheDialog)
{
    Sandbox box({"FixDialog"});
    // Two lines down (the arrow as xterm sends it in keypad mode), then Enter.
    Result r = box.RunOnTerminal({"config", "FixDialog"}, "Line C", "\033OB\033OB\r");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Fixture Config"), std::string::npos);
    EXPECT_EQ(qxtest::ReadFile(box.Control("FixDialog") + ".config"), "FixDialog\nresult=1 chosen=Line C\n");
}

TEST(ConfigCommandTest, AboutShowsTheMessageBoxOwnedByTheHostsWindow)
{
    Sandbox box({"FixDialog", "FixCccMid"});
    Result r = box.Run({"about", "FixDialog", "--snapshot"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Fixture about text"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("second line"), std::string::npos) << r.out;
    EXPECT_EQ(qxtest::ReadFile(box.Control("FixDialog") + ".about"), "FixDialog owner=1\n");

    r = box.Run({"about", "FixCccMid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FixCccMid has no About"), std::string::npos) << r.err;
}

// 0 for OK, 1 for Cancel or Esc, 4 with nobody to show the dialog to.
TEST(ConfigCommandTest, TheExitStatusSaysHowTheDialogEnded)
{
    struct Case {
        std::vector<std::string> args;
        const char* keys; // typed on a terminal; null: no terminal
        int status;
        const char* control; // the fixture's record of the dialog's end, "" for none
    };
    const Case cases[] = {
        {{"config", "FixDialog", "--snapshot"}, nullptr, 0, "result=1 chosen=Line A\n"},
        {{"config", "FixDialog", "--select", "Line B"}, nullptr, 0, "result=1 chosen=Line B\n"},
        {{"config", "FixDialog"}, "\r", 0, "result=1 chosen=Line A\n"},
        {{"config", "FixDialog"}, "\033", 1, "result=2 chosen=\n"},
        {{"config", "FixDialog"}, nullptr, 4, ""},
        {{"about", "FixDialog", "--snapshot"}, nullptr, 0, "owner=1\n"},
        {{"about", "FixDialog"}, "\r", 0, "owner=1\n"},
        {{"about", "FixDialog"}, nullptr, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : "") + (c.keys ? " on a terminal" : ""));
        Sandbox box({"FixDialog"});
        const std::string recordPath = box.Control("FixDialog") + (c.args[0] == "config" ? ".config" : ".about");
        std::filesystem::remove(recordPath); // the fixture appends to it
        Result r = c.keys ? box.RunOnTerminal(c.args, c.args[0] == "config" ? "Line C" : "second line", c.keys)
                          : box.Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        const std::string record = qxtest::ReadFile(recordPath);
        if (*c.control == '\0') {
            EXPECT_EQ(record, "");
        } else {
            EXPECT_NE(record.find(c.control), std::string::npos) << record;
        }
        if (c.status == 4) {
            EXPECT_NE(r.err.find("no terminal"), std::string::npos) << r.err;
        }
    }
}

TEST(ConfigCommandTest, UnknownNamesAndBadArguments)
{
    Sandbox box({"FixDialog"});
    Result r = box.Run({"config", "Nobody"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Nobody"), std::string::npos) << r.err;
    EXPECT_EQ(box.Run({"config"}).status, 2);
    EXPECT_EQ(box.Run({"about", "FixDialog", "--select", "x"}).status, 2);
    EXPECT_EQ(box.Run({"config", "FixDialog", "--bogus"}).status, 2);
}

} // namespace
