// The habits every command shares: help COMMAND, a suggestion for a slip,
// and --option=value as well as --option value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "TempPrefix.h"

namespace {

using qxtest::Result;
using qxtest::Sandbox;

// All rows run in order against one sandbox, so what an earlier row writes to the registry or the
// dialog's record is still there for the later ones.
TEST(CommandLineTest, HelpSuggestionsAndOptionValues)
{
    Sandbox box({"FixDialog"});
    // Kept whole, so that the first row can demand that "help config" prints everything "config
    // --help" does.
    const std::string configHelp = box.Run({"config", "--help"}).out;
    ASSERT_NE(configHelp.find("Usage: quenlix config"), std::string::npos) << configHelp;
    // The exact comparison at the end of the test needs this record to start out absent; remove()
    // does not fail if there is none.
    std::filesystem::remove(box.Control("FixDialog") + ".config"); // the fixture appends to it

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // a part of standard output ("" for none asked)
        // An empty text here or in out passes on any output, since find("") returns 0 and not
        // npos.
        std::string err; // a part of standard error
        std::string absent; // what standard error must not hold
    };
    // Order matters: the registry set rows must come before the export and delete rows that look
    // for their values. "--string=a=b" must split at the first equals sign only, leaving a=b as
    // the value. A row holds one text for standard error, so "enable fixdialg" appears twice to
    // check two parts of its message.
    const Case cases[] = {
        {{"help", "config"}, 0, configHelp, "", ""},
        {{"help"}, 0, "Commands:", "", ""},
        {{"help", "--help"}, 0, "Commands:", "", ""},
        {{"help", "covert"}, 2, "", "unknown command 'covert' (did you mean convert?)", ""},
        {{"covert", "a.mp3", "a.wav"}, 2, "", "(did you mean convert?)", ""},
        {{"ROUTE", "--help"}, 2, "", "(did you mean route?)", ""},
        {{"zzz"}, 2, "", "unknown command 'zzz'", "did you mean"},
        {{"config", "FixDialog", "--lst"}, 2, "", "unknown option --lst (did you mean --list?)", ""},
        {{"rip", "--jsno"}, 2, "", "(did you mean --json?)", ""},
        {{"config", "FixDialog", "--select=Line C"}, 0, "", "", "unknown"},
        {{"config", "FixDialog", "--select=Line Z"}, 2, "", "no line of FixDialog fits \"Line Z\"", ""},
        {{"registry", "set", "Software\\QxTest", "N", "--dword=7"}, 0, "", "", ""},
        {{"registry", "set", "Software\\QxTest", "S", "--string=a=b"}, 0, "", "", ""},
        {{"registry", "export", "Software\\QxTest"}, 0, "\"S\"=\"a=b\"", "", ""},
        {{"registry", "export", "Software\\QxTest"}, 0, "\"N\"=dword:00000007", "", ""},
        // A slip in a plug-in's name or in the registry's words.
        {{"enable", "fixdialg"}, 1, "", "no plug-in 'fixdialg' in ", ""},
        {{"enable", "fixdialg"}, 1, "", "(did you mean FixDialog?)", ""},
        {{"about", "FixDialgo"}, 1, "", "no plug-in called FixDialgo (did you mean FixDialog?)", ""},
        {{"enable", "Unrelated"}, 1, "", "no plug-in", "did you mean"},
        {{"registry", "exprot"}, 2, "", "unknown registry subcommand 'exprot' (did you mean export?)", ""},
        {{"registry", "export", "HKCU\\Sofware\\QxTset"}, 1, "",
            "no key HKEY_CURRENT_USER\\Sofware\\QxTset (did you mean HKEY_CURRENT_USER\\Software\\QxTset?)", ""},
        {{"registry", "export", "Software\\QxTset"}, 1, "", "(did you mean HKEY_CURRENT_USER\\Software\\QxTest?)", ""},
        {{"registry", "export", "Software\\Elsewhere"}, 1, "", "no key", "did you mean"},
        {{"registry", "set", "Software\\QxTest", "Count", "--dword=1"}, 0, "", "", ""},
        {{"registry", "delete", "Software\\QxTest", "Cuont"}, 1, "", "(did you mean \"Count\"?)", ""},
    };
    for (const Case& c : cases) {
        // Names the row by its first and last words, as in "config --select=Line C"; a lone word
        // such as "zzz" is not doubled.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        Result r = box.Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The guard is needed because an empty text is found in every string, which would fail
        // each row that leaves absent blank.
        if (!c.absent.empty()) {
            EXPECT_EQ(r.err.find(c.absent), std::string::npos) << r.err;
        }
    }
    // Only the two --select rows may leave a record: Line C ends with result=1, and Line Z with
    // result=2 and no choice. Equality also proves that the help and --lst rows never opened the
    // dialog.
    EXPECT_EQ(qxtest::ReadFile(box.Control("FixDialog") + ".config"),
        "FixDialog\nresult=1 chosen=Line C\nFixDialog\nresult=2 chosen=\n");
}

// The real plug-ins, whose file titles differ from their display names.
TEST(CommandLineTest, PlugInNamesMatchWithoutRegardToCase)
{
    const std::string quenlix = QX_TEST_BIN_DIR "/quenlix";
    // Each args string is pasted into a shell command, so names with spaces carry their own single
    // quotes. Each disable row is followed by an enable of the same plug-in in other letter case.
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"disable omnidec", 0}, {"enable OMNIDEC", 0}, {"config asfenc --list", 0}, {"about TRACKGRAB --snapshot", 0},
        {"disable 'all to wave converter'", 0}, {"enable 'ALL to WAVE Converter'", 0},
        {"enable omnide", 1}, // a part is no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Output is thrown away; the exit status alone tells whether the name matched.
        EXPECT_EQ(qxtest::Run(quenlix + " " + c.args + " > /dev/null 2>&1"), c.status);
    }
}

} // namespace
