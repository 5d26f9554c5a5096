// The route planner: the eight chains in their order, their files and
// plug-ins, and the path helpers the formats come from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "ManagerFixtures.h"
#include "TempPrefix.h"

using mgrtest::HostFolder;
using mgrtest::Strings;

namespace {

// Three tables drive the three path helpers. They share one rule: a dot counts only in the last
// path part, so "/dir.wav/file" has no extension and "/a.b/c" keeps its full name.
TEST(PathParts, FormatsComeFromTheFileNameOnly)
{
    struct Case {
        const char* path;
        // The most characters to deliver, not counting the terminator: "abcdefg" with 5 gives
        // "abcde", and with 0 an empty string.
        int nMax;
        const char* ext;
    };
    for (const Case& c :
        {Case {"/music/song.mp3", 5, "mp3"}, Case {"/music/Song.Tar.Gz", 5, "Gz"}, Case {"/a/b.abcdefg", 5, "abcde"},
            Case {"/a/b.abcdefg", 0, ""}, Case {"/dir.wav/file", 5, ""}, Case {"file", 5, ""}, Case {"", 5, ""},
            Case {"/a/file.", 5, ""}, Case {"/a.b/.hidden", 5, "hidde"}, Case {"x.wav", 3, "wav"}}) {
        SCOPED_TRACE(c.path);
        // The old content proves that a path without an extension gets an empty string written,
        // rather than leaving the buffer as it was.
        char ext[8] = "garbage";
        GetFileExtension(c.path, ext, c.nMax);
        EXPECT_STREQ(c.ext, ext);
    }

    // Just the last extension goes, so "a.b.c" becomes "a.b"; names without a dot come back
    // unchanged.
    for (auto [in, out] : {std::pair {"/tmp/zuvo1A.tmp", "/tmp/zuvo1A"}, std::pair {"/a.b/c", "/a.b/c"},
             std::pair {"a.b.c", "a.b"}, std::pair {"plain", "plain"}, std::pair {"", ""}}) {
        CString s(in);
        RemoveFileExtension(s);
        EXPECT_STREQ(out, s) << in;
    }

    // A file directly under the root leaves an empty string, while a bare name without any slash
    // stays whole.
    for (auto [in, out] :
        {std::pair {"/opt/app/quenlix", "/opt/app"}, std::pair {"/quenlix", ""}, std::pair {"quenlix", "quenlix"}}) {
        // RemoveLastPathPart edits in place and so needs a writable copy of the literal.
        char path[32];
        std::snprintf(path, sizeof path, "%s", in);
        RemoveLastPathPart(path);
        EXPECT_STREQ(out, path) << in;
    }
}

// One row of the route table. A route through n hubs has n + 1 steps, so steps is one longer than
// hubs in each row.
struct RouteCase {
    const char* label;
    std::vector<std::string> plugIns; // fixture titles, which are also their names
    const char* src;
    const char* dst;
    std::vector<std::string> steps; // the name of each step's plug-in
    std::vector<std::string> hubs; // extensions of the intermediate files
};

// Plug-in titles read source_target, with "all" accepting any source. The later rows install
// plug-ins for competing chains: in DirectBeforeHub, mp3_wav plus wav_wma would also reach wma,
// but the single step mp3_wma wins. In BrokenChainFallsThrough, kar_mid leads nowhere because
// mid_wav is not installed, so the plan goes through all_wav. In LongExtensionCut, "abcdefg" is
// cut to five characters and so matches abcde_wav.
const RouteCase kRoutes[] = {
    {"Direct", {"wav_wma", "mp3_wav"}, "/Music/Take.wav", "/Out/Take.WMA", {"wav_wma"}, {}},
    {"ViaWav", {"mp3_wav", "wav_wma"}, "/Music/Song.mp3", "/Out/Song.wma", {"mp3_wav", "wav_wma"}, {"WAV"}},
    {"ViaMid", {"kar_mid", "mid_wav", "wav_wma"}, "/k/Tune.kar", "/k/Tune.wma", {"kar_mid", "mid_wav", "wav_wma"},
        {"MID", "WAV"}},
    {"ViaMidi", {"kar_midi", "midi_wav", "wav_wma"}, "/k/Tune.Kar", "/k/tune.wma", {"kar_midi", "midi_wav", "wav_wma"},
        {"MIDI", "WAV"}},
    {"AnyDirect", {"all_wav"}, "/x/Clip.ogg", "/x/clip.wav", {"all_wav"}, {}},
    {"AnyViaWav", {"all_wav", "wav_wma"}, "/x/Clip.ogg", "/x/clip.wma", {"all_wav", "wav_wma"}, {"WAV"}},
    {"AnyViaMid", {"all_mid", "mid_wav", "wav_wma"}, "/x/Clip.ogg", "/x/clip.wma", {"all_mid", "mid_wav", "wav_wma"},
        {"MID", "WAV"}},
    {"AnyViaMidi", {"all_midi", "midi_wav", "wav_wma"}, "/x/Clip.ogg", "/x/clip.wma",
        {"all_midi", "midi_wav", "wav_wma"}, {"MIDI", "WAV"}},
    // Earlier shapes win over later ones.
    {"DirectBeforeHub", {"mp3_wav", "wav_wma", "mp3_wma", "all_wav"}, "/a/b.mp3", "/a/b.wma", {"mp3_wma"}, {}},
    {"OwnFormatBeforeAll", {"all_wav", "mp3_wav", "wav_wma"}, "/a/b.mp3", "/a/b.wma", {"mp3_wav", "wav_wma"}, {"WAV"}},
    {"MidBeforeMidi", {"kar_midi", "midi_wav", "kar_mid", "mid_wav", "wav_wma"}, "/k/t.kar", "/k/t.wma",
        {"kar_mid", "mid_wav", "wav_wma"}, {"MID", "WAV"}},
    {"BrokenChainFallsThrough", {"kar_mid", "all_wav", "wav_wma"}, "/k/t.kar", "/k/t.wma", {"all_wav", "wav_wma"},
        {"WAV"}},
    {"LongExtensionCut", {"abcde_wav"}, "/a/b.abcdefg", "/a/b.wav", {"abcde_wav"}, {}},
    {"DotInFolderOnly", {"all_wav", "abcde_wav"}, "/a.abcde/track", "/a/b.wav", {"all_wav"}, {}},
};

// GoogleTest finds this overload through the argument's type and prints the label in failure
// messages instead of the raw bytes of the object.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.label; }

class RouteShapes : public ::testing::TestWithParam<RouteCase> { };

// Installs the row's plug-ins, plans one conversion, then compares the three parallel lists of the
// route: names, library paths and files.
TEST_P(RouteShapes, PlansTheFirstChainThatExists)
{
    const RouteCase& c = GetParam();
    HostFolder host;
    for (const std::string& title : c.plugIns)
        host.Add(title);
    CRoutiva manager;
    CConvertPlugins route;

    ASSERT_EQ(1, manager.GetConvertPlugins(c.src, c.dst, &route));
    ASSERT_EQ(static_cast<int>(c.steps.size()), route.m_nSteps);
    // A planned route stands at step 1; 0 is the value of an empty route.
    EXPECT_EQ(1, route.m_nCurStep);
    EXPECT_EQ(c.steps, Strings(route.m_PlugInNames));
    std::vector<std::string> paths;
    for (const std::string& name : c.steps)
        paths.push_back(host.PathOf(name));
    EXPECT_EQ(paths, Strings(route.m_PlugInPaths));

    std::vector<std::string> files = Strings(route.m_Files);
    // Each step reads one file and writes the next, so three steps as in ViaMid list four files:
    // the source, a .MID, a .WAV and the target.
    ASSERT_EQ(c.steps.size() + 1, files.size());
    EXPECT_EQ(c.src, files.front()); // exactly as given
    EXPECT_EQ(c.dst, files.back());
    std::set<std::string> stems;
    for (size_t i = 0; i < c.hubs.size(); ++i) {
        // Index 0 is the source, so hub i sits at i + 1.
        const std::string& temp = files[i + 1];
        SCOPED_TRACE(temp);
        std::string prefix = qxtest::TempDir() + "/zuvo";
        std::string suffix = "." + c.hubs[i];
        // Strictly longer, so that prefix and suffix cannot overlap and a distinguishing part
        // remains between them. It also keeps the substr calls below in range.
        ASSERT_GT(temp.size(), prefix.size() + suffix.size());
        EXPECT_EQ(prefix, temp.substr(0, prefix.size()));
        EXPECT_EQ(suffix, temp.substr(temp.size() - suffix.size()));
        // Planning hands out names only: neither the intermediate file nor a .tmp file with the
        // same stem may remain on disk.
        EXPECT_FALSE(qxtest::FileExists(temp));
        EXPECT_FALSE(qxtest::FileExists(temp.substr(0, temp.size() - suffix.size()) + ".tmp"));
        stems.insert(temp.substr(0, temp.size() - suffix.size()));
    }
    // A set drops duplicates, so two hubs sharing a stem would make it smaller than the list of
    // hubs.
    EXPECT_EQ(c.hubs.size(), stems.size()) << "the intermediate names of one route differ";
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Manager, RouteShapes, ::testing::ValuesIn(kRoutes), [](const auto& info) { return std::string(info.param.label); });

void ExpectEmpty(const CConvertPlugins& route)
{
    EXPECT_EQ(0, route.m_nSteps);
    EXPECT_EQ(0, route.m_nCurStep);
    EXPECT_EQ(0, route.m_Files.GetSize());
    EXPECT_EQ(0, route.m_PlugInPaths.GetSize());
    EXPECT_EQ(0, route.m_PlugInNames.GetSize());
}

// Separates two outcomes that both leave the route empty: 0 for a refused request and 1 for an
// accepted one without a matching chain.
TEST(RoutePlanner, RefusesOrFindsNothingWithAnEmptyRoute)
{
    HostFolder host;
    for (const char* title : {"mp3_wav", "wav_wma", "all_wav"})
        host.Add(title);
    CRoutiva manager;
    CConvertPlugins route;

    EXPECT_EQ(0, manager.GetConvertPlugins("/a/b.mp3", "/a/b.wma", nullptr));

    struct Case {
        const char* src;
        const char* dst;
        int result;
    };
    // The first four pairs count as the same format: equal apart from case, both without an
    // extension, or equal once cut to five characters, as "abcdefX" and "abcdefY" both become
    // "abcde". The last pair differs, but no installed plug-in writes xyz.
    for (const Case& c :
        {Case {"/m/song.mp3", "/m/SONG.MP3", 0}, Case {"/m/a.Wav", "/n/b.wAV", 0}, Case {"/a.b/song", "/c.d/other", 0},
            Case {"/m/a.abcdefX", "/m/b.abcdefY", 0}, Case {"/m/a.mp3", "/m/a.xyz", 1}}) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        // Fills the route with two steps first, so that the emptiness checked below must come from
        // the next call.
        ASSERT_EQ(1, manager.GetConvertPlugins("/a/b.mp3", "/a/b.wma", &route));
        ASSERT_EQ(2, route.m_nSteps);
        EXPECT_EQ(c.result, manager.GetConvertPlugins(c.src, c.dst, &route));
        ExpectEmpty(route);
    }

    // Every plug-in disabled: no route, though one would exist.
    for (PlugIn_t& entry : manager.m_PlugIns)
        entry.bDisabled = entry.szPath[0] ? 1 : 0;
    EXPECT_EQ(1, manager.GetConvertPlugins("/a/b.mp3", "/a/b.wma", &route));
    ExpectEmpty(route);
}

// Goes from three steps to one with the same route object, so entries left over from the longer
// plan would show up in the lists.
TEST(RoutePlanner, ASecondPlanReplacesTheFirst)
{
    HostFolder host;
    for (const char* title : {"kar_mid", "mid_wav", "wav_wma", "mp3_wav"})
        host.Add(title);
    CRoutiva manager;
    CConvertPlugins route;
    ASSERT_EQ(1, manager.GetConvertPlugins("/k/t.kar", "/k/t.wma", &route));
    ASSERT_EQ(3, route.m_nSteps);
    ASSERT_EQ(1, manager.GetConvertPlugins("/m/s.mp3", "/m/s.wav", &route));
    EXPECT_EQ(1, route.m_nSteps);
    EXPECT_EQ((std::vector<std::string> {"/m/s.mp3", "/m/s.wav"}), Strings(route.m_Files));
    EXPECT_EQ(std::vector<std::string> {"mp3_wav"}, Strings(route.m_PlugInNames));
    EXPECT_EQ(std::vector<std::string> {host.PathOf("mp3_wav")}, Strings(route.m_PlugInPaths));
}

TEST(RoutePlanner, WithoutATemporaryFolderNoRouteIsPlanned)
{
    setenv("TMPDIR", (qxtest::TestRoot() + "/no-such-folder").c_str(), 1);
    HostFolder host;
    host.Add("mp3_wav");
    host.Add("wav_wma");
    CRoutiva manager;
    CConvertPlugins route;

    // The old text shows that a failure clears the string instead of leaving it untouched.
    CString name("stale");
    manager.GetuniqueTempName(name);
    EXPECT_TRUE(name.IsEmpty());
    // mp3 to wma has to pass through a WAV file, and no name for it can be made.
    EXPECT_EQ(0, manager.GetConvertPlugins("/m/s.mp3", "/m/s.wma", &route));
    ExpectEmpty(route);
    // A direct route needs no temporary file.
    EXPECT_EQ(1, manager.GetConvertPlugins("/m/s.wav", "/m/s.wma", &route));
    EXPECT_EQ(1, route.m_nSteps);
}

} // namespace
