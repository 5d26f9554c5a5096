// The audio encoder plug-ins loaded as plug-ins: identity with and without
// their encoder, the quality dialog and the repair of stored settings on
// the real hive, and stops and failures on the worker thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AsfencHarness.h"
#include "Media.h"
#include "TempPrefix.h"
#include "desktop/automation.h"
#include "wmsdk/audiowriter.h"
#include "wmsdk/testhooks.h"

namespace {

using namespace asfenctest;

// Qualities are read back as signed numbers, so a small negative one can be real; the marker lies
// well away from those.
constexpr long long kNone = -1000; // a value not stored

std::string KeyOf(const std::string& title) { return std::string(kPlugIns) + "\\" + title; }

// Creates the key if needed, then writes or deletes each value on its own, so a case can start
// with Mode present and Quality missing. A failed ASSERT here returns only from this helper; the
// calling test goes on.
void StoreQuality(const std::string& title, long long mode, long long quality)
{
    HKEY h = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, KeyOf(title).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    for (auto [name, v] : {std::pair {"Mode", mode}, std::pair {"Quality", quality}}) {
        if (v == kNone)
            RegDeleteValueA(h, name);
        else {
            // A negative number wraps on the way in: -1 is stored as 0xFFFFFFFF, and the LONG cast
            // in StoredQuality turns it back into -1.
            DWORD d = static_cast<DWORD>(v);
            RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4);
        }
    }
    RegCloseKey(h);
}

// Mode and Quality as stored (Quality as a signed value); kNone when missing.
std::vector<long long> StoredQuality(const std::string& title)
{
    std::vector<long long> out;
    HKEY h = nullptr;
    // A missing key is an ordinary answer here, not a failure: both entries then come back as
    // kNone.
    bool open = RegOpenKeyExA(HKEY_CURRENT_USER, KeyOf(title).c_str(), 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS;
    for (const char* name : {"Mode", "Quality"}) {
        DWORD v = 0, cb = 4;
        out.push_back(open && RegQueryValueExA(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb) == 0
                ? static_cast<long long>(static_cast<LONG>(v))
                : kNone);
    }
    if (open)
        RegCloseKey(h);
    return out;
}

// The parameter is a plug-in's title, which also names its registry key and picks its row in
// kIdentities. Each TEST_P below therefore runs once per encoder.
class AudioPlugIn : public Asfenc, public ::testing::WithParamInterface<const char*> {
protected:
    const char* Title() const override { return GetParam(); }
    void TearDown() override
    {
        // A test may end early on a failed ASSERT with its encoding still hidden. Clearing the
        // mask here keeps that from reaching the next test.
        QxWmTestHideAudioEncodings(0);
        Asfenc::TearDown();
    }

    // Gives an empty string when the list is absent or nothing is selected, so a comparison with
    // an expected line fails instead of indexing with -1.
    std::string SelectedLine(const qx::desktop::DialogView& v)
    {
        const qx::desktop::ControlView* list = v.Find(1006);
        if (!list || list->selection < 0)
            return {};
        return list->lines[static_cast<size_t>(list->selection)];
    }
};

// What each plug-in says of itself, and its default and an odd line.
struct Identity {
    const char* title;
    const char* pairs;
    const char* name;
    const char* missingSays; // in the description when the encoder is missing
    // Used as a bit number: 1u << encoding is the mask that hides this format alone.
    QX_AUDIO_ENCODING encoding;
    const char* defaultLine;
    // What the registry holds for defaultLine: Opusenc's "128 kbps" is mode 1 with quality 128,
    // Mp3enc's "VBR V2" is mode 2 with quality 2.
    long long defaultMode, defaultQuality;
};
const Identity kIdentities[] = {
    {"Flacenc", "wav:flac", "WAVE to FLAC Converter", "flac encoder", QX_AUDIO_FLAC, "Level 5 (default)", 0, 5},
    {"Mp3enc", "wav:mp3", "WAVE to MP3 Converter", "libmp3lame", QX_AUDIO_MP3, "VBR V2 (about 190 kbps)", 2, 2},
    {"Vorbisenc", "wav:ogg", "WAVE to Ogg Vorbis Converter", "libvorbis", QX_AUDIO_VORBIS, "Quality 5 (about 160 kbps)",
        2, 5},
    {"Opusenc", "wav:opus", "WAVE to Opus Converter", "libopus", QX_AUDIO_OPUS, "128 kbps", 1, 128},
    {"Aacenc", "wav:m4a", "WAVE to AAC Converter", "aac encoder", QX_AUDIO_AAC, "192 kbps", 1, 192},
};

// An unknown title falls back to the Flacenc row, so a plug-in added to the suite's Values needs
// its own row in the table too.
const Identity& Of(const std::string& title)
{
    for (const Identity& i : kIdentities)
        if (title == i.title)
            return i;
    return kIdentities[0];
}

TEST_P(AudioPlugIn, OffersItsPairOnlyWhereItsEncoderIs)
{
    const Identity& id = Of(GetParam());
    EXPECT_STREQ(m_itf.GetFormatPairs(), id.pairs);
    EXPECT_STREQ(m_itf.GetName(), id.name);
    EXPECT_EQ(std::string(m_itf.GetDescription()).find("not offered"), std::string::npos);
    EXPECT_EQ(m_itf.Reserved, nullptr);

    // The plug-in is already loaded at this point, so the checks below need it to answer from the
    // encoders present at the time of each call.
    QxWmTestHideAudioEncodings(1u << id.encoding);
    EXPECT_STREQ(m_itf.GetFormatPairs(), "");
    std::string description = m_itf.GetDescription();
    EXPECT_NE(description.find("not offered"), std::string::npos) << description;
    EXPECT_NE(description.find(id.missingSays), std::string::npos) << description;
    // A host that converts anyway gets a failure and no file.
    std::string src = qxtest::MakeWav("in.wav", 0.5, 44100, 2);
    std::string dst = qxtest::TestRoot() + "/out.bin";
    std::vector<Notice> n = Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_FALSE(qxtest::FileExists(dst));
}

TEST_P(AudioPlugIn, DialogPreselectsTheStoredLineOrTheDefaultAndRepairsMissingValues)
{
    const Identity& id = Of(GetParam());
    const struct {
        const char* what;
        long long mode, quality; // as stored before; kNone: missing
        // Only missing values are filled in. For Mp3enc, mode 2 without a quality becomes {2, 2},
        // while {2, 12345} stays as it is although the dialog shows the default line.
        bool keptAsStored; // else rewritten: the fields as they then stand
    } cases[] = {
        {"nothing stored", kNone, kNone, false},
        {"quality missing", id.defaultMode, kNone, false},
        {"a quality the codec cannot make", id.defaultMode, 12345, true},
        {"a mode the format has not", 7, id.defaultQuality, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the previous case left, so that "nothing stored" starts without even the
        // key.
        RegDeleteTreeA(HKEY_CURRENT_USER, KeyOf(GetParam()).c_str());
        if (c.mode != kNone || c.quality != kNone)
            StoreQuality(GetParam(), c.mode, c.quality);
        // The dialog is cancelled, so any value found afterwards that was not stored before was
        // written without OK.
        qx::desktop::DialogView v = RunConfig([](qx::desktop::Session& s) { s.Press(IDCANCEL); });
        EXPECT_EQ(SelectedLine(v), id.defaultLine);
        std::vector<long long> expected = c.keptAsStored
            ? std::vector<long long> {c.mode, c.quality}
            : std::vector<long long> {c.mode == kNone ? id.defaultMode : c.mode, id.defaultQuality};
        EXPECT_EQ(StoredQuality(GetParam()), expected);
    }
}

// Three dialogs in a row share the stored state: the first cancels a changed selection, the second
// confirms the same line, the third shows that the stored pair leads back to it.
TEST_P(AudioPlugIn, OkStoresTheChosenLineAndCancelKeepsTheStoredOne)
{
    const Identity& id = Of(GetParam());
    RegDeleteTreeA(HKEY_CURRENT_USER, KeyOf(GetParam()).c_str());
    std::string last;
    RunConfig([&](qx::desktop::Session& s) {
        qx::desktop::DialogView now = s.View();
        // The reference points into the local view, which has to outlive its use.
        const std::vector<std::string>& lines = now.Find(1006)->lines;
        last = lines.back();
        s.SelectLine(1006, static_cast<int>(lines.size() - 1));
        s.Press(IDCANCEL);
    });
    // With the key deleted beforehand, the defaults come from opening the dialog; the cancelled
    // selection must not replace them.
    EXPECT_EQ(StoredQuality(GetParam()), (std::vector<long long> {id.defaultMode, id.defaultQuality}));
    RunConfig([&](qx::desktop::Session& s) {
        ASSERT_TRUE(qx::desktop::SelectLineText(s, last));
        s.Press(IDOK);
    });
    // Being different from the defaults is enough here, since the encoders store different pairs
    // for their last line; the reopened dialog below checks which line it was.
    EXPECT_NE(StoredQuality(GetParam()), (std::vector<long long> {id.defaultMode, id.defaultQuality}));
    qx::desktop::DialogView v = RunConfig([](qx::desktop::Session& s) { s.Press(IDCANCEL); });
    EXPECT_EQ(SelectedLine(v), last);
}

TEST_P(AudioPlugIn, StopAndFailureLeaveNothing)
{
    std::string src = qxtest::MakeWav("in.wav", 4.0, 44100, 2);
    std::string dst = qxtest::TestRoot() + "/stopped.out";
    // At a second a second of audio the job cannot finish before the stop.
    QxWmTestPaceWriter(1000);
    // Four seconds of audio at this pace take about four seconds to write, and the callback asks
    // for the stop whenever it is called, so the request comes long before the end.
    std::vector<Notice> n = Convert(src, dst, 0, [](const std::vector<Notice>&, int* pnStop) { *pnStop = 1; });
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_STOPPED);
    EXPECT_FALSE(qxtest::FileExists(dst));
    // Everything before the final notice must be progress, so a job reports its end once. The sum
    // i + 1 keeps the unsigned size from being decremented.
    for (size_t i = 0; i + 1 < n.size(); ++i)
        EXPECT_EQ(n[i].kind, static_cast<WPARAM>(NOTIFY_PROGRESS));
    // Back to full speed for the conversions below.
    QxWmTestPaceWriter(0);

    std::string text = qxtest::WriteFile(qxtest::TestRoot() + "/notes.wav", "not the bytes of any media file\n");
    // One pair fails on its source, the other on its destination, whose folder does not exist.
    // Both must report FAIL_GENERAL, which keeps a failure distinct from a requested stop.
    for (const auto& [from, to] : {std::pair {text, qxtest::TestRoot() + "/a.out"},
             std::pair {src, qxtest::TestRoot() + "/no/such/folder/b.out"}}) {
        n = Convert(from, to);
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
        EXPECT_EQ(n.back().value, FAIL_GENERAL);
        EXPECT_FALSE(qxtest::FileExists(to));
    }
}

// The last argument puts the title into the test name in place of an index; googletest accepts
// only unique names of letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Encoders, AudioPlugIn,
    ::testing::Values("Flacenc", "Mp3enc", "Vorbisenc", "Opusenc", "Aacenc"),
    [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

} // namespace
