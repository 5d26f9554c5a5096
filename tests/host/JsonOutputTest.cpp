// What scripts read with --json: every line parses as one JSON object, and
// the objects that end a command carry the fields a script tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sandbox.h"
#include "TempPrefix.h"

namespace {

using qxtest::Result;
using qxtest::Sandbox;

// Each line of out parsed by Python's json module, as "key=value" of the
// keys asked for (a missing key reads "-", null "None"), or "not JSON: ...".
std::vector<std::string> Parsed(const std::string& out, const std::string& keys)
{
    const std::string file = qxtest::WriteFile(qxtest::MakeDir("json") + "/out", out);
    const std::string script = "import json,sys\n"
                               "for line in open(sys.argv[1]):\n"
                               "    try: o = json.loads(line)\n"
                               "    except ValueError: print('not JSON: ' + line.strip()); continue\n"
                               "    print(' '.join(k + '=' + str(o.get(k, '-')) for k in sys.argv[2].split(',')))\n";
    qxtest::Captured c = qxtest::RunCaptured("python3 -c " + qxtest::ShellQuoted(script) + " " + file + " " + keys);
    EXPECT_EQ(c.status, 0) << c.output;
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < c.output.size(); at = end + 1) {
        end = c.output.find('\n', at);
        lines.push_back(c.output.substr(at, end - at));
    }
    return lines;
}

TEST(JsonOutputTest, ResultAndErrorObjectsCarryTheirFields)
{
    Sandbox box({"FixAaaWav", "FixWavBbb"});
    const std::string src = qxtest::WriteFile(box.Media("a.aaa"), "audio\n");
    const std::string dst = box.Media("a.bbb");
    const std::string kResult = "event,source,destination,status,reason";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string keys;
        std::string last; // the parsed last line
    };
    const Case cases[] = {
        {{"convert", "--json", src, dst}, 0, kResult,
            "event=result source=" + src + " destination=" + dst + " status=0 reason=None"},
        // The destination now exists: the final name, not the staged one, and why.
        {{"convert", "--json", src, dst}, 4, kResult,
            "event=result source=" + src + " destination=" + dst + " status=4 reason=the destination " + dst
                + " exists (give --overwrite to replace it)"},
        {{"convert", "--json", "--bogus", src, dst}, 2, "event,command,status,reason",
            "event=error command=convert status=2 reason=unknown option --bogus (see quenlix convert --help)"},
        {{"convert", "--json", src}, 2, "event,command,status", "event=error command=convert status=2"},
        {{"rip", "--json", "q:", "0", dst}, 2, "event,command,status", "event=error command=rip status=2"},
        // A failure before any conversion starts is one error object too.
        {{"rip", "--json", "q:", "1", dst}, 7, "event,command,status", "event=error command=rip status=7"},
        {{"drives", "--json", "extra"}, 2, "event,command,status", "event=error command=drives status=2"},
        {{"route", "--json", src, box.Media("a.zzz")}, 3, "step_count,steps,disabled",
            "step_count=0 steps=[] disabled=[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        Result r = box.Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> parsed = Parsed(r.out, c.keys);
        ASSERT_FALSE(parsed.empty()) << r.out;
        for (const std::string& line : parsed)
            EXPECT_EQ(line.rfind("not JSON", 0), std::string::npos) << line;
        EXPECT_EQ(parsed.back(), c.last) << r.out;
        if (c.args[0] != "convert" || c.status == 2) {
            EXPECT_EQ(parsed.size(), 1u) << r.out; // exactly one object
        }
    }
}

// A route that a disabled plug-in would give names it, with the reason.
TEST(JsonOutputTest, NoRouteNamesTheDisabledPlugInsThatWouldGiveOne)
{
    Sandbox box({"FixAaaWav", "FixWavBbb"});
    ASSERT_EQ(box.Run({"disable", "FixWavBbb"}).status, 0);
    Result r = box.Run({"route", "--json", box.Media("a.aaa"), box.Media("a.bbb")});
    EXPECT_EQ(r.status, 3) << r.err;
    std::vector<std::string> parsed = Parsed(r.out, "source_format,destination_format,step_count,disabled,reason");
    ASSERT_EQ(parsed.size(), 1u) << r.out;
    EXPECT_EQ(parsed[0],
        "source_format=AAA destination_format=BBB step_count=0 disabled=['FixWavBbb'] reason=no route from AAA to BBB: "
        "no chain of enabled plug-ins converts it (see quenlix plugins); enabling FixWavBbb would give one");
}

} // namespace
