// Asfenc loaded as a plug-in: identity, About, the quality dialog driven
// through the automation interface on the real hive, and conversions on its
// worker thread, decoded back by ffmpeg.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "AsfencHarness.h"
#include "Media.h"
#include "PlugInInterface.h"
#include "TempPrefix.h"
#include "desktop/automation.h"
#include "dshow/guids.h"
#include "mfc/window.h"
#include "win32/comptr.h"
#include "win32/platform.h"
#include "wmsdk/testhooks.h"

namespace {

using namespace asfenctest;

// Returns a reference into v, so the view must outlive it. If the list box is missing, the test
// records a failure and goes on with an empty control.
const qx::desktop::ControlView& List(const qx::desktop::DialogView& v)
{
    static const qx::desktop::ControlView none;
    const qx::desktop::ControlView* c = v.Find(1006);
    EXPECT_NE(c, nullptr);
    return c ? *c : none;
}

TEST_F(Asfenc, IdentityAndAbout)
{
    EXPECT_STREQ(m_itf.GetFormatPairs(), "wav:wma");
    EXPECT_STREQ(m_itf.GetDescription(), "Convert WAVE to WMA");
    EXPECT_STREQ(m_itf.GetName(), "WAVE to WMA Converter");
    EXPECT_EQ(m_itf.Reserved, nullptr);

    std::vector<qx::desktop::DialogView> seen;
    qx::desktop::CallbackAutomation watcher([&](qx::desktop::Session& s) {
        // The view has to be copied before the default button is pressed, since that closes the
        // box.
        seen.push_back(s.View());
        qx::desktop::PressDefault(s);
    });
    qx::desktop::ScopedAutomation scope(watcher);
    m_itf.About(nullptr);
    CWnd parent;
    // The CWnd only borrows the test window's handle. Without the Detach below, its destructor
    // would destroy a window that belongs to m_window.
    parent.Attach(m_window.Handle());
    m_itf.About(&parent);
    parent.Detach();
    ASSERT_EQ(seen.size(), 2u);
    for (const qx::desktop::DialogView& v : seen) {
        EXPECT_EQ(v.kind, qx::desktop::DialogKind::MessageBox);
        EXPECT_EQ(v.caption, "Quenlix");
        EXPECT_EQ(v.icon, qx::desktop::MessageIcon::Information);
        EXPECT_EQ(v.type, static_cast<unsigned>(MB_OK | MB_ICONINFORMATION));
        // The first 22 characters are the title line with its line break, and the last 11 are a
        // line break and a ten-character date.
        EXPECT_EQ(v.text.substr(0, 22), "Wave to WMA Converter\n");
        EXPECT_EQ(v.text.substr(v.text.size() - 11), "\n06/01/2004");
        EXPECT_NE(v.text.find('@'), std::string::npos);
    }
    // The first box was opened without a parent and so has no owner; the second belongs to the
    // window passed in.
    EXPECT_EQ(seen[0].owner, 0u);
    EXPECT_EQ(seen[1].owner, reinterpret_cast<std::uintptr_t>(m_window.Handle()));
}

TEST_F(Asfenc, ConfigShowsTemplate1000WithTheStoredQualitySelected)
{
    CWnd parent;
    parent.Attach(m_window.Handle());
    qx::desktop::DialogView v = RunConfig([](qx::desktop::Session& s) { s.Press(IDCANCEL); }, &parent);
    parent.Detach();
    EXPECT_EQ(v.module, "Asfenc");
    EXPECT_EQ(v.templateId, 1000u);
    EXPECT_EQ(v.caption, "Wave to WMA Config");
    EXPECT_EQ(v.owner, reinterpret_cast<std::uintptr_t>(m_window.Handle()));
    EXPECT_EQ(v.cx, 211);
    EXPECT_EQ(v.cy, 165);
    struct Expected {
        int id;
        qx::desktop::ControlKind kind;
        const char* text;
        int x, y, cx, cy;
    };
    // The controls are compared by position, which also fixes their order; two of them share the
    // id -1 and could not be told apart by id.
    const Expected controls[] = {
        {IDOK, qx::desktop::ControlKind::PushButton, "OK", 14, 146, 50, 14},
        {IDCANCEL, qx::desktop::ControlKind::PushButton, "Cancel", 122, 146, 50, 14},
        {-1, qx::desktop::ControlKind::GroupBox, "WMA Config", 4, 4, 204, 137},
        {-1, qx::desktop::ControlKind::Static, "Select audio quality:", 8, 15, 68, 8},
        {1006, qx::desktop::ControlKind::ListBox, "", 9, 27, 192, 110},
    };
    ASSERT_EQ(v.controls.size(), std::size(controls));
    for (size_t i = 0; i < std::size(controls); ++i) {
        const qx::desktop::ControlView& c = v.controls[i];
        EXPECT_EQ(c.id, controls[i].id);
        EXPECT_EQ(c.kind, controls[i].kind);
        EXPECT_EQ(c.text, controls[i].text);
        EXPECT_EQ((std::vector<int> {c.x, c.y, c.cx, c.cy}),
            (std::vector<int> {controls[i].x, controls[i].y, controls[i].cx, controls[i].cy}));
    }
    EXPECT_TRUE(v.Find(IDOK)->isDefault);
    const qx::desktop::ControlView& list = List(v);
    EXPECT_TRUE(list.border);
    EXPECT_TRUE(list.vscroll);
    ASSERT_GT(list.lines.size(), 10u);
    // Asserted because the selection is used as an index next, and -1 would turn into a huge one.
    ASSERT_GE(list.selection, 0);
    // The first load made the key with the defaults, stereo 44 kHz 64 kbps.
    EXPECT_EQ(list.lines[static_cast<size_t>(list.selection)], "Stereo -44kHz- 64 kbps");
    EXPECT_EQ(Stored(), (std::vector<long long> {2, 64000, 44000}));
}

TEST_F(Asfenc, OkStoresTheChosenLineAndCancelStoresNothing)
{
    // Starts from a setting other than the default 64 kbps, so that both a lost setting and an
    // unwanted write would show after Cancel.
    StoreSettings(2, 128000, 44000);
    std::string chosen;
    qx::desktop::DialogView v = RunConfig([&](qx::desktop::Session& s) {
        qx::desktop::DialogView now = s.View();
        const std::vector<std::string>& lines = List(now).lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Looks for the prefix at position 0 only, so this picks the first mono line whatever
            // its rate.
            if (lines[i].rfind("Mono", 0) == 0) {
                chosen = lines[i];
                s.SelectLine(1006, static_cast<int>(i));
                break;
            }
        }
        s.Press(IDCANCEL);
    });
    // RunConfig took this view before the callback ran, so it shows the line selected on opening
    // and not the mono line chosen afterwards.
    EXPECT_EQ(List(v).lines[static_cast<size_t>(List(v).selection)], "Stereo -44kHz-128 kbps");
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(Stored(), (std::vector<long long> {2, 128000, 44000}));

    RunConfig([&](qx::desktop::Session& s) {
        ASSERT_TRUE(qx::desktop::SelectLineText(s, chosen));
        s.Press(IDOK);
    });
    int kHz = 0, kbps = 0;
    // %d skips leading blanks, so padded numbers are read too: "Mono  - 8kHz-  5 kbps" gives 8 and
    // 5.
    ASSERT_EQ(std::sscanf(chosen.c_str(), "Mono  -%dkHz-%d kbps", &kHz, &kbps), 2) << chosen;
    // What is stored is the rounded text times 1000, not the format's exact figures: a 22 kHz line
    // at 32 kbps is stored as mode 1, 32000 and 22000, though the format runs at 22050 Hz.
    EXPECT_EQ(Stored(), (std::vector<long long> {1, kbps * 1000, kHz * 1000}));

    // OK on the selection as it opens writes the same three values again.
    StoreSettings(2, 64000, 44000);
    RunConfig([](qx::desktop::Session& s) { s.Press(IDOK); });
    EXPECT_EQ(Stored(), (std::vector<long long> {2, 64000, 44000}));
}

// Replaces the platform's formats with five known ones, so the text of the lines and the choice
// between equal ones can be checked exactly. TearDown puts an empty catalogue request in its
// place.
TEST_F(Asfenc, PreselectionWithACatalogueOfTheTestsOwn)
{
    auto wfx = [](WORD ch, DWORD rate, DWORD avg, WORD tag = WAVE_FORMAT_WMAUDIO2) {
        WAVEFORMATEX w {};
        w.wFormatTag = tag;
        w.nChannels = ch;
        w.nSamplesPerSec = rate;
        w.nAvgBytesPerSec = avg;
        return w;
    };
    // The last figure is bytes per second: 625 * 8 = 5000 bits gives 5 kbps, and 8010 * 8 = 64080
    // is cut to 64 kbps just like 8000 * 8 = 64000.
    const WAVEFORMATEX f[] = {
        wfx(1, 8000, 625),
        wfx(2, 44100, 8000),
        wfx(2, 44100, 8000, 0x0162), // not listed
        wfx(2, 44100, 8010), // the same whole kbps: the later match wins
        wfx(2, 22050, 4000),
    };
    std::vector<QxWmTestFormat> entries;
    // The entries point into f and the codec points into entries, so both arrays stay in scope for
    // every dialog below.
    for (const WAVEFORMATEX& w : f)
        entries.push_back({GUID_NULL, reinterpret_cast<const BYTE*>(&w), sizeof w}); // the list ignores the type
    const QxWmTestCodec codecs[] = {{"Windows Media Audio 2", entries.data(), static_cast<DWORD>(entries.size())}};
    QxWmTestInstallCatalogue(codecs, 1);

    const std::vector<std::string> lines
        = {"Mono  - 8kHz-  5 kbps", "Stereo -44kHz- 64 kbps", "Stereo -44kHz- 64 kbps", "Stereo -22kHz- 32 kbps"};
    struct Case {
        DWORD mode, bitrate, rate;
        int selection;
    };
    const Case cases[] = {
        {2, 64000, 44000, 2}, {2, 64500, 44000, 0}, // no exact match: the first line
        {1, 5000, 8000, 0}, {2, 32000, 22000, 3}, {7, 32000, 22000, 3}, // Mode 7 loads as 2
    };
    for (const Case& c : cases) {
        StoreSettings(c.mode, c.bitrate, c.rate);
        qx::desktop::DialogView v = RunConfig([](qx::desktop::Session& s) { s.Press(IDCANCEL); });
        EXPECT_EQ(List(v).lines, lines);
        EXPECT_EQ(List(v).selection, c.selection) << c.mode << " " << c.bitrate << " " << c.rate;
    }
    // OK keeps the last line of the two 64 kbps ones, and both read the same.
    StoreSettings(2, 64500, 44000);
    RunConfig([](qx::desktop::Session& s) {
        s.SelectLine(1006, 0);
        s.Press(IDOK);
    });
    EXPECT_EQ(Stored(), (std::vector<long long> {1, 5000, 8000}));
}

TEST_F(Asfenc, WithoutACodecTheListIsEmptyAndOkStoresZeros)
{
    // An array cannot have zero elements, so it holds one unused entry and the count passed is 0.
    const QxWmTestCodec none[1] = {};
    QxWmTestInstallCatalogue(none, 0);
    qx::desktop::DialogView v = RunConfig([](qx::desktop::Session& s) { s.Press(IDOK); });
    EXPECT_TRUE(List(v).lines.empty());
    // With no line to select, OK writes mode 1 and zeros over whatever was stored before.
    EXPECT_EQ(Stored(), (std::vector<long long> {1, 0, 0}));
}

TEST_F(Asfenc, ConfigLeavesTheCallersComAsItWas)
{
    // A caller in the multithreaded model: Config's own CoInitialize fails
    // with RPC_E_CHANGED_MODE and must not take the caller's COM away.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // A full list shows that Config could still use COM although its own initialization failed.
    qx::desktop::DialogView v = RunConfig([](qx::desktop::Session& s) { s.Press(IDCANCEL); });
    EXPECT_FALSE(List(v).lines.empty());
    ComPtr<IUnknown> graph;
    // Creating an object works only while COM is initialized on this thread, so this fails if
    // Config closed the caller's COM.
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                  reinterpret_cast<void**>(graph.GetAddressOf())),
        S_OK);
    // The object must be released while COM is still open.
    graph.Reset();
    CoUninitialize();
}

void ExpectProgressOnly(const std::vector<Notice>& n)
{
    // The last notice is the final one and is left out. Writing the test as i + 1 < size keeps an
    // empty vector from wrapping around, as size - 1 would.
    for (size_t i = 0; i + 1 < n.size(); ++i) {
        EXPECT_EQ(n[i].kind, static_cast<WPARAM>(NOTIFY_PROGRESS));
        EXPECT_GE(n[i].value, 0);
        EXPECT_LE(n[i].value, 99);
    }
}

// The settings are what the registry holds, the source is what MakeWav writes, and the last two
// fields are what the decoded file must show. The output format follows the settings and not the
// source.
struct EncodeCase {
    const char* name;
    DWORD mode, bitrate, rate; // settings
    double seconds;
    int srcRate, srcChannels;
    int channels, outRate; // what the file holds
};

// Stored rates are whole kHz times 1000, so 44000 selects the 44100 Hz format. That is also why
// 44100 in the last row matches nothing.
const EncodeCase kEncodes[] = {
    {"stereo_44k_64k", 2, 64000, 44000, 3.0, 44100, 2, 2, 44100},
    {"mono_22k_32k_from_48k", 1, 32000, 22000, 2.0, 48000, 2, 1, 22050},
    {"stereo_48k_128k_from_8k_mono", 2, 128000, 48000, 2.0, 8000, 1, 2, 48000},
    // A setting that matches no format leaves the writer's own configuration.
    {"unmatched_setting", 2, 64000, 44100, 2.0, 32000, 1, 2, 44100},
};

// Adds the parameter to the Asfenc fixture, so the cases share its plug-in loading and its
// Convert.
class Encodes : public Asfenc, public ::testing::WithParamInterface<EncodeCase> { };

TEST_P(Encodes, TheWmaFileDecodesToTheSource)
{
    const EncodeCase& c = GetParam();
    StoreSettings(c.mode, c.bitrate, c.rate);
    std::string src = qxtest::MakeWav("in.wav", c.seconds, c.srcRate, c.srcChannels);
    std::string dst = qxtest::TestRoot() + "/out.wma";
    std::vector<Notice> n = Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    EXPECT_EQ(n.back().value, 0);
    ExpectProgressOnly(n);

    qxtest::Decoded d = qxtest::Decode(dst);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.codec, "wmav2");
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.rate, c.outRate);
    // The length is counted at the output rate: 2.0 seconds from 48000 Hz to 22050 Hz gives about
    // 44100 samples. The encoder works in whole frames, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(d.samples), c.seconds * c.outRate, qxtest::WmaFrameSamples(c.outRate));
}

INSTANTIATE_TEST_SUITE_P(
    Asfenc, Encodes, ::testing::ValuesIn(kEncodes), [](const auto& info) { return std::string(info.param.name); });

// With no estimate of the final size, the progress is a plain count: 9, 18 and so on up to 90 with
// the tenth message, then 90 until the end.
TEST_F(Asfenc, UnknownSizeCountsUpInNinesAndHoldsAtNinety)
{
    // Under a second, and a setting that matches nothing: no size to go by.
    for (DWORD rate : {44000u, 44100u}) {
        StoreSettings(2, 64000, rate);
        // The rate 44000 matches a format, so that source has to be shorter than a second; 44100
        // matches none and may run for 3 seconds.
        double seconds = rate == 44000 ? 0.6 : 3.0;
        std::string src = qxtest::MakeWav("short.wav", seconds, 44100, 2);
        std::vector<Notice> n = Convert(src, qxtest::TestRoot() + "/short.wma");
        ASSERT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
        // Asks for at least one progress message before the final one, or the loop below would
        // check nothing.
        ASSERT_GE(n.size(), 2u);
        LPARAM expected = 0;
        for (size_t i = 0; i + 1 < n.size(); ++i) {
            expected = expected < 90 ? expected + 9 : 90;
            EXPECT_EQ(n[i].value, expected) << "progress message " << i;
        }
    }
}

TEST_F(Asfenc, NamesThatAreNoUtf8AreKeptByteForByte)
{
    std::string src = qxtest::MakeWav("in\xE9\xFF.wav", 1.0, 44100, 2);
    // C3 opens a two-byte UTF-8 sequence, but 28 is a plain parenthesis and cannot continue it, so
    // the name is not valid UTF-8.
    std::string dst = qxtest::TestRoot() + "/out\xC3\x28.wma";
    std::vector<Notice> n = Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    qxtest::Decoded d = qxtest::Decode(dst);
    EXPECT_TRUE(d.ok) << "no WMA file under the name asked for";
    // EF BF BD is the replacement character U+FFFD. A file of this name would mean that the path
    // had been through a lossy conversion.
    EXPECT_FALSE(qxtest::FileExists(qxtest::TestRoot() + "/out\xEF\xBF\xBD(.wma"));
}

TEST_F(Asfenc, StopDeletesTheDestinationAndOnlyOneStops)
{
    std::string src = qxtest::MakeWav("in.wav", 2.0, 44100, 2);
    std::string dst = qxtest::TestRoot() + "/stopped.wma";
    // The flag is already 1 when the conversion starts, so the stop must be noticed without any
    // change during the run.
    std::vector<Notice> n = Convert(src, dst, 1);
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_STOPPED);
    EXPECT_FALSE(qxtest::FileExists(dst));
    ExpectProgressOnly(n);

    // Only the value 1 means stop: with 2 the same conversion runs to its end and leaves its file.
    n = Convert(src, dst, 2);
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    EXPECT_TRUE(qxtest::FileExists(dst));
}

TEST_F(Asfenc, FailuresEndWithTheGeneralCode)
{
    std::string wav = qxtest::MakeWav("ok.wav", 1.0, 44100, 2);
    // The name ends in .wav but the content is text, so the failure has to come from reading the
    // file and not from its extension.
    std::string text = qxtest::WriteFile(qxtest::TestRoot() + "/notes.wav", "not the bytes of any media file\n");
    struct Case {
        const char* what;
        std::string src, dst;
        bool dstRemains;
    };
    // Each row fails at a different point: finding the source, recognizing it, and creating the
    // destination. In each the host gets the same general code and no file is left.
    const Case cases[] = {
        {"missing source", qxtest::TestRoot() + "/missing.wav", qxtest::TestRoot() + "/a.wma", false},
        {"not media", text, qxtest::TestRoot() + "/b.wma", false},
        {"destination folder missing", wav, qxtest::TestRoot() + "/no/such/folder/c.wma", false},
    };
    for (const Case& c : cases) {
        std::vector<Notice> n = Convert(c.src, c.dst);
        ASSERT_FALSE(n.empty()) << c.what;
        EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED)) << c.what;
        EXPECT_EQ(n.back().value, FAIL_GENERAL) << c.what;
        EXPECT_EQ(qxtest::FileExists(c.dst), c.dstRemains) << c.what;
    }
}

TEST_F(Asfenc, ADestinationThatIsTheSourceIsRefusedAndTheSourceKept)
{
    std::string src = qxtest::MakeWav("same.wav", 2.0, 44100, 2);
    std::string bytes = qxtest::ReadFile(src);
    std::string link = qxtest::TestRoot() + "/link.wma";
    ASSERT_EQ(symlink(src.c_str(), link.c_str()), 0);
    // The link names the same file by another path, so comparing the two names would catch only
    // the first case.
    for (const std::string& dst : {src, link}) {
        std::vector<Notice> n = Convert(src, dst);
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED)) << dst;
        EXPECT_EQ(n.back().value, FAIL_GENERAL) << dst;
        // Compared inside EXPECT_TRUE so that a failure prints the message and not two whole sound
        // files.
        EXPECT_TRUE(qxtest::ReadFile(src) == bytes) << "the source was written over through " << dst;
    }
}

TEST_F(Asfenc, AGraphAbortDeletesThePartialFile)
{
    // The file may not grow beyond 20,000 bytes: the writer fails after it
    // has written part of the file, and the graph reports EC_ERRORABORT.
    std::string src = qxtest::MakeWav("long.wav", 10.0, 44100, 2);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {20000, 20000};
    // Set only after the source is written, because ten seconds of 4-byte frames take about 1.76
    // MB and would hit the limit themselves.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string dst = qxtest::TestRoot() + "/cut.wma";
    std::vector<Notice> n = Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED)) << "the failed write was not reported";
    EXPECT_EQ(n.back().value, FAIL_GENERAL);
    EXPECT_FALSE(qxtest::FileExists(dst));
}

// A cut download (cut inside a sample frame) encodes as far as it goes,
// as any player plays it, and the platform says that it ended early.
TEST_F(Asfenc, AWavCutShortEncodesWhatItHolds)
{
    std::string src = qxtest::MakeWav("cut.wav", 6.0, 44100, 2);
    std::string bytes = qxtest::ReadFile(src);
    qxtest::Wav wav = qxtest::ParseWav(bytes);
    ASSERT_TRUE(wav.ok);
    // Takes half of the sample data, rounds down to a whole 4-byte frame and adds 2 bytes to end
    // inside the next frame. Six seconds are 1,058,400 bytes, so 529,202 are kept.
    size_t cut = wav.dataOffset + (bytes.size() - wav.dataOffset) / 2 / 4 * 4 + 2;
    qxtest::WriteFile(src, bytes.substr(0, cut));
    std::string dst = qxtest::TestRoot() + "/cut.wma";
    std::vector<Notice> n = Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    qxtest::Decoded d = qxtest::Decode(dst);
    ASSERT_TRUE(d.ok);
    // Half of six seconds remains, about 132,300 samples; the length in the header still promises
    // the full time.
    EXPECT_NEAR(static_cast<double>(d.samples), 3.0 * 44100, qxtest::WmaFrameSamples(44100));
    char warning[512];
    // Asserted first, because without a warning the buffer might hold no text to search.
    ASSERT_GT(QxTakeWarning(warning, sizeof warning), 0u);
    EXPECT_NE(std::string(warning).find("ends early"), std::string::npos) << warning;
}

} // namespace
