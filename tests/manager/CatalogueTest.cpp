// The catalogue: what the scan records of each kind of library it meets,
// and the look-up of the plug-in for one conversion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "ManagerFixtures.h"
#include "PlugInLoader.h"
#include "TempPrefix.h"

using mgrtest::Entries;
using mgrtest::FindByPath;
using mgrtest::HostFolder;
using mgrtest::Strings;

namespace {

// Compares the raw bytes of the whole entry, padding and the tails of its text buffers included.
// An entry whose texts were merely cut to "" by a leading NUL would therefore still fail.
bool AllZero(const PlugIn_t& entry)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
    return std::all_of(bytes, bytes + sizeof entry, [](unsigned char b) { return b == 0; });
}

// The paths of the log's lines that begin with `prefix`.
std::multiset<std::string> LoadsIn(const std::string& log, const std::string& prefix)
{
    // A multiset keeps duplicates, so a library that was loaded twice counts twice.
    std::multiset<std::string> paths;
    std::string text = qxtest::ReadFile(log);
    for (size_t at = 0; at < text.size();) {
        // For a last line without a newline, end is npos: substr then takes the rest of the text
        // and the step below ends the loop.
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        // rfind from position 0 tests whether the line starts with the prefix. With "load 12 " the
        // line "load 12 /p/A.so" gives "/p/A.so"; the space after the number keeps process 123
        // out, and "unload" lines do not match either. The path is taken from the last space on,
        // so paths in the log must hold no space.
        if (line.rfind(prefix, 0) == 0)
            paths.insert(line.substr(line.rfind(' ') + 1));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return paths;
}

// Takes a copy, so the caller's list keeps its order. For comparisons that must not depend on the
// order in which the folder was read.
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Catalogue, RecordsPlugInsAndLeavesNoTraceOfOtherFiles)
{
    HostFolder host;
    for (const char* title : {"Plain", "NoSlots", "NullTexts", "NullPairs", "NoPairsSlot", "NoExport", "Unresolved"})
        host.Add(title);
    // These carry the right suffix without being libraries: plain text, a file of no bytes and a
    // directory. The copy of Plain is the reverse, a loadable library whose name does not end in
    // .so.
    qxtest::WriteFile(host.PluginsDir() + "/Garbage.so", "this is not an ELF file\n");
    qxtest::WriteFile(host.PluginsDir() + "/Empty.so", "");
    std::filesystem::create_directory(host.PluginsDir() + "/Folder.so");
    std::filesystem::copy_file(host.PathOf("Plain"), host.PluginsDir() + "/Plain.so.txt");

    CRoutiva manager;

    struct Expected {
        const char* title;
        const char* pairs;
        const char* description;
        const char* name;
        int bHasAbout;
        int bHasReserved;
    };
    // A placeholder such as "NO NAME!" and an empty text are separate outcomes, and both are
    // accepted. The recorded pair list ends in a space even when it is empty, which is why
    // NullPairs expects " ".
    const Expected expected[] = {
        {"Plain", "MP3:WAV WMA:WAV ", "Plain fixture", "Plain", 1, 0},
        {"NoSlots", "NOS:WAV ", "NO DESCRIPTION!", "NO NAME!", 0, 1},
        {"NullTexts", "NUL:WAV ", "", "", 0, 0},
        {"NullPairs", " ", "A fixture plug-in", "NullPairs", 0, 0},
    };
    // The look-ups by path below would not notice an extra entry, so the count has to be checked
    // as well.
    ASSERT_EQ(std::size(expected), Entries(manager).size());
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.title);
        const PlugIn_t* entry = FindByPath(manager, host.PathOf(e.title));
        ASSERT_NE(nullptr, entry);
        EXPECT_STREQ(e.pairs, entry->szFormatPairs);
        EXPECT_STREQ(e.description, entry->szDescription);
        EXPECT_STREQ(e.name, entry->szName);
        EXPECT_EQ(e.bHasAbout, entry->bHasAbout);
        EXPECT_EQ(e.bHasReserved, entry->bHasReserved);
        EXPECT_EQ(0, entry->bDisabled);
    }
    // Used entries are packed at the front. A rejected library must not leave a half-filled entry
    // behind the four good ones.
    for (size_t i = std::size(expected); i < ROUTIVA_MAX_PLUGINS; ++i)
        EXPECT_TRUE(AllZero(manager.m_PlugIns[i])) << "entry " << i;

    // The order of the sources follows the order in which the libraries were met, hence the
    // sorting. WAV is the target of four pairs but is listed once, and the " " of NullPairs adds
    // no format.
    EXPECT_EQ(Sorted({"MP3", "WMA", "NOS", "NUL"}), Sorted(Strings(manager.m_SrcFormats)));
    EXPECT_EQ(std::vector<std::string> {"WAV"}, Strings(manager.m_DstFormats));
    // Checked while the manager is still alive: the scan itself has to unload what it loaded, not
    // the destructor.
    EXPECT_TRUE(mgrtest::NothingMappedFrom(host.PluginsDir()));
}

TEST(Catalogue, CutsTextsAtTheirLimits)
{
    HostFolder host;
    host.Add("AtLimit");
    host.Add("OverLimit");
    CRoutiva manager;

    // 34 pairs of 6 characters make 204, more than the 198 that are kept. 198 is exactly 33 pairs,
    // so the cut falls behind a pair's own space; the space that ends the list then follows it,
    // giving 199 characters with two spaces at the end.
    std::string pairs;
    for (int i = 0; i < 34; ++i)
        pairs += "AB:CD ";
    // "xé" is 3 bytes in UTF-8, so 32 of them make 96 and the last "x" 97. A limit of 98 bytes
    // would leave half a character, so the text must end one byte earlier.
    std::string nameOver;
    for (int i = 0; i < 32; ++i)
        nameOver += "xé";
    nameOver += "x"; // 98 bytes would end inside the next "é"

    const PlugIn_t* at = FindByPath(manager, host.PathOf("AtLimit"));
    const PlugIn_t* over = FindByPath(manager, host.PathOf("OverLimit"));
    ASSERT_NE(nullptr, at);
    ASSERT_NE(nullptr, over);
    EXPECT_EQ(pairs.substr(0, 198) + " ", at->szFormatPairs);
    EXPECT_EQ(std::string(398, 'd'), at->szDescription);
    EXPECT_EQ(std::string(98, 'n'), at->szName);
    EXPECT_EQ(pairs.substr(0, 198) + " ", over->szFormatPairs);
    EXPECT_EQ(std::string(398, 'd'), over->szDescription);
    EXPECT_EQ(nameOver, over->szName);
    // The repeated pair gives its formats once, and the double space at the end of the list adds
    // no empty one.
    EXPECT_EQ(std::vector<std::string> {"AB"}, Strings(manager.m_SrcFormats));
    EXPECT_EQ(std::vector<std::string> {"CD"}, Strings(manager.m_DstFormats));
}

TEST(Catalogue, OddPairListsGiveTheirFormatsOnce)
{
    // ":wav  mp3:wav MP3:wma ape: solo x:y:z"
    HostFolder host;
    host.Add("OddPairs");
    CRoutiva manager;

    ASSERT_EQ(1u, Entries(manager).size());
    // The text is stored in upper case with its double space kept and one space appended; tidying
    // it is not part of the scan.
    EXPECT_STREQ(":WAV  MP3:WAV MP3:WMA APE: SOLO X:Y:Z ", manager.m_PlugIns[0].szFormatPairs);
    // A pair splits at its first colon, so X:Y:Z becomes X and Y:Z. An empty side counts as a
    // format named "", while SOLO, having no colon, adds nothing. Duplicates are dropped on each
    // side separately, and the rest stay in order of first appearance.
    EXPECT_EQ((std::vector<std::string> {"", "MP3", "APE", "X"}), Strings(manager.m_SrcFormats));
    EXPECT_EQ((std::vector<std::string> {"WAV", "WMA", "", "Y:Z"}), Strings(manager.m_DstFormats));

    struct Lookup {
        const char* src;
        const char* dst;
        bool found;
    };
    // The look-up must agree with the split above. X to Y fails because Y is just the start of the
    // target Y:Z, and SOLO to "" fails because the list holds no "SOLO:".
    for (const Lookup& l : {Lookup {"", "WAV", true}, Lookup {"MP3", "WMA", true}, Lookup {"APE", "", true},
             Lookup {"X", "Y:Z", true}, Lookup {"X", "Y", false}, Lookup {"SOLO", "", false}, Lookup {"", "", false}}) {
        SCOPED_TRACE(std::string(l.src) + ":" + l.dst);
        EXPECT_EQ(l.found, manager.GetPlugInForConvert(l.src, l.dst) != nullptr);
    }
}

TEST(Catalogue, KeepsTheFirstFortyOfFortyOnePlugIns)
{
    HostFolder host;
    std::set<std::string> files;
    // One more library than the table holds, all copies of Plain under different names, so that
    // the limit alone decides which is left out.
    for (int i = 0; i < 41; ++i)
        files.insert(host.Add("Plain", std::string("P").append(std::to_string(i))));
    std::string log = qxtest::TestRoot() + "/loads.log";
    // Set for the constructor alone, so the log covers this one scan, including the processes it
    // starts.
    setenv("QX_FIXTURE_LOG", log.c_str(), 1);
    CRoutiva manager;
    unsetenv("QX_FIXTURE_LOG");

    // A set merges equal paths, so a size of 40 also proves that no library was entered twice.
    std::set<std::string> catalogued;
    for (const PlugIn_t* entry : Entries(manager))
        catalogued.insert(entry->szPath);
    EXPECT_EQ(40u, catalogued.size());
    // Which 40 are kept depends on the folder's order, so the test asks for a subset.
    // std::includes needs sorted ranges, which the two sets provide.
    EXPECT_TRUE(std::includes(files.begin(), files.end(), catalogued.begin(), catalogued.end()));

    // Each catalogued library was loaded here once; the one left over never
    // was (here nor in a probe).
    std::multiset<std::string> loads = LoadsIn(log, "load " + std::to_string(getpid()) + " ");
    // Comparing multisets checks the paths and the number of loads together: a second load of the
    // same library would make them differ.
    EXPECT_EQ(std::multiset<std::string>(catalogued.begin(), catalogued.end()), loads);
    // The prefix without a process number matches loads in all processes. Taking away the 40 made
    // here must leave 40 made elsewhere.
    EXPECT_EQ(40u, LoadsIn(log, "load ").size() - loads.size()) << "each probed once in a child";
    EXPECT_TRUE(mgrtest::NothingMappedFrom(host.PluginsDir()));
    EXPECT_EQ((std::vector<std::string> {"MP3", "WMA"}), Strings(manager.m_SrcFormats));
}

TEST(Catalogue, AFolderWithoutPlugInsGivesAnEmptyCatalogue)
{
    struct Case {
        const char* what;
        void (*prepare)(HostFolder&);
    };
    // Each case puts its own thing, or nothing, in the place of the plug-ins folder, which is why
    // the host below is created with false.
    const Case cases[] = {
        {"missing", [](HostFolder&) {}},
        {"empty", [](HostFolder& h) { std::filesystem::create_directory(h.PluginsDir()); }},
        {"a file", [](HostFolder& h) { qxtest::WriteFile(h.PluginsDir(), "x"); }},
        {"only other files",
            [](HostFolder& h) {
                std::filesystem::create_directory(h.PluginsDir());
                h.Add("NoExport");
                h.Add("NoPairsSlot");
                h.Add("Unresolved");
            }},
    };
    // A new host name per case, host0, host1 and so on, keeps the files of one case out of the
    // next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostFolder host("host" + std::to_string(n++), false);
        c.prepare(host);
        CRoutiva manager;
        EXPECT_TRUE(Entries(manager).empty());
        EXPECT_TRUE(AllZero(manager.m_PlugIns[0]));
        // Init may be called again on a manager that has already scanned; it returns the number of
        // entries.
        EXPECT_EQ(0, manager.Init());
        EXPECT_EQ(0, manager.m_SrcFormats.GetSize());
        EXPECT_EQ(nullptr, manager.GetPlugInForConvert("MP3", "WAV"));
        // The unused entries hold empty texts, and asking for an empty pair must not match one of
        // them.
        EXPECT_EQ(nullptr, manager.GetPlugInForConvert("", ""));
    }
}

TEST(Catalogue, AnUnreadableFolderGivesAnEmptyCatalogue)
{
    HostFolder host;
    host.Add("Plain");
    std::filesystem::permissions(host.PluginsDir(), std::filesystem::perms::none);
    // Root can read a folder whatever its permission bits say, so the scan has to run without that
    // privilege for the refusal to happen.
    qxtest::AsUnprivileged([] {
        CRoutiva manager;
        EXPECT_TRUE(Entries(manager).empty());
    });
    // Gives the owner access again, so that the folder can be emptied when the test is over.
    std::filesystem::permissions(host.PluginsDir(), std::filesystem::perms::owner_all);
}

TEST(Catalogue, SkipsALibraryWhosePathDoesNotFit)
{
    // <host>/plugins/<title>.so of exactly 259 characters fits, 260 does not.
    std::string dir = qxtest::TestRoot() + "/h";
    // "/plugins/.so" is 12 characters. With a dir of 30 characters the title gets 217, and 30 + 12
    // + 217 = 259. The test root must be short enough to leave room for a title.
    size_t nTitle = 259 - dir.size() - std::string("/plugins/.so").size();
    HostFolder host("h");
    std::string fits(nTitle, 'f');
    std::string tooLong(nTitle + 1, 'l');
    host.Add("Plain", fits);
    host.Add("Plain", tooLong);

    CRoutiva manager;
    ASSERT_EQ(1u, Entries(manager).size());
    EXPECT_EQ(host.PathOf(fits), manager.m_PlugIns[0].szPath);
    // With its terminating NUL the longest path takes 260 bytes.
    EXPECT_EQ(259u, std::string(manager.m_PlugIns[0].szPath).size());
    // The skipped library uses up no entry, whichever of the two was met first.
    EXPECT_TRUE(AllZero(manager.m_PlugIns[1]));
}

TEST(Catalogue, LookUpMatchesWholePairsOfEnabledPlugIns)
{
    HostFolder host;
    host.Add("Plain"); // MP3:WAV WMA:WAV
    host.Add("wav_wma");
    host.Add("mp3_wav", "first");
    host.Add("mp3_wav", "second");
    CRoutiva manager;
    const PlugIn_t* plain = FindByPath(manager, host.PathOf("Plain"));
    const PlugIn_t* encoder = FindByPath(manager, host.PathOf("wav_wma"));

    struct Lookup {
        const char* src;
        const char* dst;
        const PlugIn_t* expected;
    };
    // The failing look-ups are ones a plain substring search would find: "A:WAV" lies inside
    // "WMA:WAV", and "WAV WMA:WAV" runs across two pairs of Plain's list. "WMA " with its space
    // would match the separator, and lower case does not match the stored upper case.
    for (const Lookup& l : {Lookup {"WMA", "WAV", plain}, Lookup {"A", "WAV", nullptr}, Lookup {"MA", "WAV", nullptr},
             Lookup {"WAV", "WMA", encoder}, Lookup {"WAV", "WM", nullptr}, Lookup {"WAV WMA", "WAV", nullptr},
             Lookup {"wav", "wma", nullptr}, Lookup {"WAV", "WMA ", nullptr}}) {
        SCOPED_TRACE(std::string(l.src) + ":" + l.dst);
        EXPECT_EQ(l.expected, manager.GetPlugInForConvert(l.src, l.dst));
    }

    // MP3:WAV is served by three entries: each disabled one is passed over.
    std::vector<PlugIn_t*> servers;
    // Walks the table in its own order, the order in which the look-up must prefer them. Unused
    // entries are recognised by their empty path.
    for (PlugIn_t& entry : manager.m_PlugIns)
        if (entry.szPath[0] && std::string(entry.szFormatPairs).find("MP3:WAV") != std::string::npos)
            servers.push_back(&entry);
    ASSERT_EQ(3u, servers.size());
    for (PlugIn_t* server : servers) {
        // The first enabled server has to win, so disabling it makes the next one the answer in
        // the following round. The flag takes effect at once, without a new scan.
        EXPECT_EQ(server, manager.GetPlugInForConvert("MP3", "WAV"));
        server->bDisabled = 1;
    }
    EXPECT_EQ(nullptr, manager.GetPlugInForConvert("MP3", "WAV"));
    EXPECT_EQ(encoder, manager.GetPlugInForConvert("WAV", "WMA"));
}

TEST(Catalogue, ASecondScanLeavesNothingOfTheFirst)
{
    HostFolder host;
    host.Add("Plain");
    host.Add("kar_mid");
    CRoutiva manager;
    ASSERT_EQ(2u, Entries(manager).size());

    // Init runs again on the same object, so entries and format lists of the first scan are there
    // to be cleared. Whichever entry Plain had before, it must now be the first.
    host.Remove("kar_mid");
    EXPECT_EQ(1, manager.Init());
    ASSERT_EQ(1u, Entries(manager).size());
    EXPECT_EQ(host.PathOf("Plain"), manager.m_PlugIns[0].szPath);
    EXPECT_TRUE(AllZero(manager.m_PlugIns[1]));
    EXPECT_EQ((std::vector<std::string> {"MP3", "WMA"}), Strings(manager.m_SrcFormats));
    EXPECT_EQ(std::vector<std::string> {"WAV"}, Strings(manager.m_DstFormats));
}

TEST(Catalogue, BrokenLibrariesAreSkippedWithTheirReasonAndTriedOnceUntilTheyChange)
{
    HostFolder host;
    host.Add("Plain");
    // The dynamic loader maps segments past the end of a cut-off file and
    // faults on them: 5000 bytes hold the headers but not the segments.
    std::filesystem::resize_file(host.Add("Plain", "Cut"), 5000);
    qxtest::WriteFile(host.PluginsDir() + "/Text.so", "this is not an ELF file\n");
    for (const char* title : {"Crash", "Hang", "Exit", "Unresolved", "NoExport"})
        host.Add(title);
    struct Expected {
        const char* as;
        int result;
        const char* reason;
    };
    // The reasons are compared as fragments, because the full text may hold details that vary. A
    // library without the export gets its own result, apart from the broken ones, and the empty
    // fragment for Plain matches any text.
    const Expected expected[] = {
        {"Cut", PLUGIN_BROKEN, "is cut short: segment"},
        {"Text", PLUGIN_BROKEN, "is not a shared library (it has no ELF header)"},
        {"Crash", PLUGIN_BROKEN, mgrtest::kCrashReason},
        {"Hang", PLUGIN_BROKEN, "did not finish within 5 seconds while calling GetZUVOInterface"},
        {"Exit", PLUGIN_BROKEN, "ended the process (exit status "},
        {"Unresolved", PLUGIN_BROKEN, "cannot be loaded: "},
        {"NoExport", PLUGIN_NOT_PLUGIN, "has no GetZUVOInterface"},
        {"Plain", PLUGIN_LOADED, ""},
    };
    std::string log = qxtest::TestRoot() + "/loads.log";
    setenv("QX_FIXTURE_LOG", log.c_str(), 1);
    // Removes the log first, so that it describes the latest scan alone. The manager is gone when
    // the paths are returned.
    auto scan = [&] {
        std::filesystem::remove(log);
        CRoutiva manager;
        std::vector<std::string> paths;
        for (const PlugIn_t* entry : Entries(manager))
            paths.push_back(entry->szPath);
        return paths;
    };
    EXPECT_EQ(std::vector<std::string> {host.PathOf("Plain")}, scan());
    EXPECT_TRUE(mgrtest::NothingMappedFrom(host.PluginsDir()));
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.as);
        char reason[512];
        EXPECT_EQ(e.result, CheckPlugInLibrary(host.PathOf(e.as).c_str(), reason, sizeof reason));
        EXPECT_NE(std::string::npos, std::string(reason).find(e.reason)) << reason;
        HMODULE hModule = nullptr;
        PlugInInterface plugIn;
        // Plain is left out because loading it would succeed, which would add a load in this
        // process to the count checked below.
        if (e.result != PLUGIN_LOADED) {
            EXPECT_EQ(e.result, LoadPlugInLibrary(host.PathOf(e.as).c_str(), &hModule, &plugIn, nullptr, 0));
            EXPECT_EQ(nullptr, hModule);
        }
    }
    std::string pid = std::to_string(getpid());
    // The log now covers the scan and the checks after it. Plain is the one library that was
    // loaded in this process; the crashing and hanging ones must not be, or they would take the
    // test down with them.
    EXPECT_EQ(1u, LoadsIn(log, "load " + pid + " ").size());

    // Unchanged libraries are not tried again: no load in another process.
    EXPECT_EQ(std::vector<std::string> {host.PathOf("Plain")}, scan());
    // Equal sets mean that all loads in the log carry this process's number.
    EXPECT_EQ(LoadsIn(log, "load " + pid + " "), LoadsIn(log, "load "));

    // A library that changed is tried again.
    host.Add("mp3_wav", "Crash");
    std::vector<std::string> paths = scan();
    unsetenv("QX_FIXTURE_LOG");
    EXPECT_EQ(Sorted({host.PathOf("Plain"), host.PathOf("Crash")}), Sorted(paths));
    // Only the replaced library was probed again: the difference of the two counts is the number
    // of loads in other processes, and Plain's earlier verdict still holds.
    EXPECT_EQ(1u, LoadsIn(log, "load ").size() - LoadsIn(log, "load " + pid + " ").size());
}

TEST(Catalogue, AnythingInThePlaceOfTheVerdictsIsReplaced)
{
    HostFolder host;
    host.Add("Plain");
    host.Add("Crash");
    std::string verdicts = qxtest::PrefixDir() + "/library-probes.sqlite";
    // A page full of "x" has no database header, so the verdicts cannot be opened as they are and
    // the scan has to start them afresh.
    qxtest::WriteFile(verdicts, std::string(4096, 'x'));
    {
        CRoutiva manager;
        ASSERT_EQ(1u, Entries(manager).size());
        EXPECT_EQ(host.PathOf("Plain"), manager.m_PlugIns[0].szPath);
    }
    // The file must begin with the header of a real SQLite database; managing without stored
    // verdicts would not be enough.
    EXPECT_EQ(0u, qxtest::ReadFile(verdicts).rfind("SQLite format 3", 0));
    char reason[512];
    EXPECT_EQ(PLUGIN_BROKEN, CheckPlugInLibrary(host.PathOf("Crash").c_str(), reason, sizeof reason));
}

} // namespace
