// The decoder plug-in end to end: real media made with the ffmpeg command,
// converted through the loaded plug-in on its worker thread, checked against
// ffmpeg's own decode of the first audio stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Media.h"
#include "PlugInHost.h"
#include "PlugInInterface.h"
#include "TempPrefix.h"
#include "dshow/testhooks.h"
#include "win32/platform.h"

namespace {

using qxtest::Notice;

// One conversion at a time through the plug-in, with a window of this
// thread and a message loop until the final notification.
class Omnidec {
public:
    // The braces on m_itf zero the table before loading, so Loaded() can judge by the Convert
    // pointer alone. Tests must assert Loaded() before they call through the table.
    Omnidec() { qxtest::LoadPlugIn(QX_TEST_BIN_DIR "/plugins/Omnidec.so", &m_itf); }
    bool Loaded() const { return m_itf.Convert != nullptr; }
    const PlugInInterface& Itf() const { return m_itf; }

    // Runs until the final notification, with the stop flag at nStop.
    std::vector<Notice> Convert(const std::string& src, const std::string& dst, int nStop = 0)
    {
        // The window is made first because its handle goes into the request, and it has to outlive
        // the conversion that posts to it.
        qxtest::NotifyWindow window;
        // The request holds bare pointers to src, dst and this call's own copy of nStop. They stay
        // valid because WaitFinal() keeps the function from returning while the worker thread may
        // still use them.
        ConvertRequest req {src.c_str(), dst.c_str(), window.Handle(), &nStop};
        int started = m_itf.Convert(&req);
        // EXPECT, not ASSERT, since ASSERT can't be used in a function that returns a value. When
        // the start is refused there is no final notification to wait for, and the returned list
        // may be empty, so callers check that before back().
        EXPECT_EQ(started, 1);
        if (started)
            window.WaitFinal();
        return window.Received();
    }

private:
    PlugInInterface m_itf {};
};

// Checks the header of a 16-bit PCM WAV file that its data chunk ends;
// returns the data.
std::string WavData(const std::string& wav, int* pChannels, int* pRate)
{
    qxtest::Wav w = qxtest::ParseWav(wav);
    EXPECT_TRUE(w.ok);
    // The RIFF size leaves out the 8 bytes of its own id and size field: a file of 1044 bytes must
    // say 1036.
    EXPECT_EQ(w.riffSize, wav.size() - 8);
    EXPECT_EQ(w.tag, 1); // PCM
    EXPECT_EQ(w.bits, 16);
    // No chunk or padding may follow the samples; a header size that was not brought up to date
    // after the last write would also show here.
    EXPECT_EQ(w.dataOffset + w.dataSize, wav.size());
    *pChannels = w.channels;
    *pRate = static_cast<int>(w.rate);
    return w.data;
}

// One playable source: name becomes the suffix of the test's name, so it must be unique and hold
// only letters, digits and underscores; args is what ffmpeg gets to create file.
struct Case {
    const char* name;
    const char* file;
    const char* args;
};

// Every source the decoder names, and files it reaches through ALL:WAV.
const Case kPlayable[] = {
    {"mp3", "song.mp3", "-f lavfi -i sine=frequency=440:duration=3 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k"},
    {"wma", "song.wma", "-f lavfi -i sine=frequency=330:duration=3 -ac 2 -ar 44100 -c:a wmav2 -b:a 128k"},
    {"rm", "song.rm", "-f lavfi -i sine=frequency=550:duration=3 -ac 2 -ar 44100 -c:a ac3 -f rm"},
    {"dat", "vcd.dat",
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3:sample_rate=44100 "
        "-c:v mpeg1video -c:a mp2 -ac 2 -f mpeg"},
    {"ogg", "clip.ogg", "-f lavfi -i sine=frequency=660:duration=3 -ac 2 -c:a libvorbis"},
    {"mp4", "movie.mp4",
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=3 -f lavfi -i sine=duration=3 -c:v mpeg4 -c:a aac "
        "-shortest"},
};

// Found by GoogleTest through argument-dependent lookup, so it must stay in the namespace of Case.
// A failure then shows the file name in place of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class Playable : public ::testing::TestWithParam<Case> { };

TEST_P(Playable, WavSamplesEqualTheReferenceDecode)
{
    const Case& c = GetParam();
    std::string src = qxtest::MakeMedia(c.file, c.args);
    std::string dst = qxtest::TestRoot() + "/out.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());

    std::vector<Notice> notices = plugin.Convert(src, dst);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    EXPECT_EQ(notices.back().value, 0);
    // Everything before the last notice must be progress. Writing i + 1 < size() keeps the
    // unsigned bound from wrapping, which size() - 1 would do on an empty list.
    for (size_t i = 0; i + 1 < notices.size(); ++i) {
        EXPECT_EQ(notices[i].kind, static_cast<WPARAM>(NOTIFY_PROGRESS));
        EXPECT_GE(notices[i].value, 0);
        // Progress stops short of 100; the end is told by NOTIFY_DONE and not by a percentage.
        EXPECT_LE(notices[i].value, 99);
    }

    int channels = 0, rate = 0;
    std::string data = WavData(qxtest::ReadFile(dst), &channels, &rate);
    ASSERT_GT(channels, 0);
    // The reference is made in the channel count and rate of the output's header, so both strings
    // have the same layout and can be compared byte for byte.
    std::string ref = qxtest::ReferencePcm(src, channels, rate);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(data.size(), ref.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both strings: 3 s of 44100 Hz
    // stereo at 16 bits is 529200 bytes each.
    EXPECT_TRUE(data == ref) << "samples differ from ffmpeg's decode";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Playable, ::testing::ValuesIn(kPlayable), [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeToWav, TwoAudioStreamsGiveTheFirst)
{
    // Both streams are mono, equally long and losslessly coded, so choosing the wrong one would
    // not show in the size but only in the samples, 880 Hz in place of 440 Hz.
    std::string src = qxtest::MakeMedia("two.mkv",
        "-f lavfi -i sine=frequency=440:duration=2 -f lavfi -i sine=frequency=880:duration=2 "
        "-map 0:a -map 1:a -c:a flac -ac 1");
    std::string dst = qxtest::TestRoot() + "/two.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    ASSERT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    int channels = 0, rate = 0;
    std::string data = WavData(qxtest::ReadFile(dst), &channels, &rate);
    EXPECT_TRUE(data == qxtest::ReferencePcm(src, channels, rate));
}

TEST(DecodeToWav, ShortSourceCountsUpInNinesAndHoldsAtNinety)
{
    std::string src = qxtest::MakeMedia("short.wav", "-f lavfi -i sine=duration=0.5 -ac 1 -ar 8000");
    std::string dst = qxtest::TestRoot() + "/short-out.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    ASSERT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    LPARAM expected = 0;
    for (size_t i = 0; i + 1 < n.size(); ++i) {
        // Gives 9, 18, 27 and so on up to 90 at the tenth message, then 90 for each later one. The
        // final notice is outside the loop.
        expected = expected < 90 ? expected + 9 : 90;
        EXPECT_EQ(n[i].value, expected) << "progress message " << i;
    }
}

// Linux file names are bytes: names that are no UTF-8 reach the files
// they name, through the wide paths of the graph and back.
TEST(DecodeToWav, NamesThatAreNoUtf8AreKeptByteForByte)
{
    // E9 alone is an unfinished UTF-8 sequence. In the names below, FF and FE never occur in
    // UTF-8, C3 lacks its second byte, and ED A0 80 would encode a surrogate, which UTF-8 forbids.
    std::string dir = qxtest::MakeDir("caf\xE9");
    std::string src = dir + "/b\xFF\xC3.mp3", dst = dir + "/o\xFE\xED\xA0\x80.wav";
    ASSERT_TRUE(qxtest::Ffmpeg("-f lavfi -i sine=duration=1 -ac 2", src));
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives entries in no set order. The sorted list must hold just the source
    // and the destination, so a name altered on the way shows up as a wrong or extra entry.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"b\xFF\xC3.mp3", "o\xFE\xED\xA0\x80.wav"}));
    int channels = 0, rate = 0;
    std::string data = WavData(qxtest::ReadFile(dst), &channels, &rate);
    EXPECT_TRUE(data == qxtest::ReferencePcm(src, channels, rate));
}

// A cut download whose header claims more data than the file holds plays
// as far as it goes, to the last whole sample frame.
TEST(DecodeToWav, AWavCutShortConvertsWhatItHolds)
{
    std::string src = qxtest::MakeMedia("cut.wav", "-f lavfi -i sine=duration=3 -ac 2 -ar 44100 -c:a pcm_s16le");
    std::string bytes = qxtest::ReadFile(src);
    // The chunk is searched for instead of assumed at a fixed offset, since ffmpeg may write other
    // chunks ahead of it.
    size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // The 8 bytes are the chunk's id and size. A stereo 16-bit sample frame takes 4 bytes, so the
    // file keeps 100001 whole frames and half of the next, out of the 132300 that 3 s hold.
    size_t cut = data + 8 + 100001 * 4 + 2; // inside a sample frame
    qxtest::WriteFile(src, bytes.substr(0, cut));
    std::string dst = qxtest::TestRoot() + "/cut-out.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    int channels = 0, rate = 0;
    std::string out = WavData(qxtest::ReadFile(dst), &channels, &rate);
    // Of the 400006 data bytes left, 400004 come out: the 2 bytes of the split frame are dropped,
    // because half a frame would put a lone left sample at the end.
    EXPECT_EQ(out.size(), 100001u * 4);
    EXPECT_TRUE(out == bytes.substr(data + 8, 100001 * 4));
    char warning[512];
    // The cut source still ends in NOTIFY_DONE; the shortfall is reported as a warning, which is
    // fetched here after the conversion.
    ASSERT_GT(QxTakeWarning(warning, sizeof warning), 0u);
    EXPECT_NE(std::string(warning).find("ends early"), std::string::npos) << warning;
}

// A source that must fail. When args is set ffmpeg makes the file; otherwise bytes, if not null,
// is written as it stands; with both null no file is made, which is the missing case.
struct FailCase {
    const char* name;
    const char* file;
    const char* args; // null: the file is written by the test
    const char* bytes;
};

const FailCase kFailing[] = {
    {"missing", "missing.mp3", nullptr, nullptr},
    {"not_media", "notes.mp3", nullptr, "these are not the bytes of any media file\n"},
    {"empty", "empty.ogg", nullptr, ""},
    {"video_only", "silent.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v mpeg4", nullptr},
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.file; }

class Failing : public ::testing::TestWithParam<FailCase> { };

TEST_P(Failing, EndsWithAGeneralFailureAndNoFile)
{
    const FailCase& c = GetParam();
    std::string src = qxtest::TestRoot() + "/" + c.file;
    if (c.args)
        src = qxtest::MakeMedia(c.file, c.args);
    else if (c.bytes)
        qxtest::WriteFile(src, c.bytes);
    std::string dst = qxtest::TestRoot() + "/failed.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_GENERAL);
    // A failed conversion must not leave a partial destination behind, even when the source was
    // opened and then found to have no audio.
    EXPECT_FALSE(qxtest::FileExists(dst));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Failing, ::testing::ValuesIn(kFailing), [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeToWav, DestinationInAMissingFolderFails)
{
    std::string src = qxtest::MakeMedia("ok.mp3", "-f lavfi -i sine=duration=1 -c:a libmp3lame");
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    // None of the parent folders exist, and the conversion is expected to fail instead of creating
    // them.
    std::vector<Notice> n = plugin.Convert(src, qxtest::TestRoot() + "/no/such/folder/out.wav");
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_GENERAL);
}

TEST(DecodeToWav, WithoutWavDestEveryConversionFails)
{
    std::string src = qxtest::MakeMedia("ok.mp3", "-f lavfi -i sine=duration=1 -c:a libmp3lame");
    std::string dst = qxtest::TestRoot() + "/nowavdest.wav";
    QxDshowTestHideWavDest(TRUE);
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    // Convert() has waited for the final notification by now, so the switch is turned back after
    // the conversion has ended, not while it runs.
    QxDshowTestHideWavDest(FALSE);
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_GENERAL);
    EXPECT_FALSE(qxtest::FileExists(dst));
}

TEST(DecodeToWav, StopDeletesTheDestination)
{
    // The flag is read after the first wait, before any completion is seen,
    // so a flag already at 1 always stops; 2 is no stop request.
    std::string src = qxtest::MakeMedia("stop.mp3", "-f lavfi -i sine=duration=2 -c:a libmp3lame");
    std::string dst = qxtest::TestRoot() + "/stopped.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst, 1);
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_STOPPED);
    EXPECT_FALSE(qxtest::FileExists(dst));

    // The same plug-in and destination are used again. The stopped run left no file, so the one
    // found below can only come from this run.
    n = plugin.Convert(src, dst, 2);
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    EXPECT_TRUE(qxtest::FileExists(dst));
}

// Drives the interface directly, because Omnidec::Convert copies the stop flag and keeps its
// window to itself, while this test must change the flag during the run and count the final
// notices.
TEST(DecodeToWav, AStopWhileTheDecodingThreadsWorkEndsWithOneNoticeAndNoFile)
{
    std::string src = qxtest::MakeMedia("held.mp3", "-f lavfi -i sine=duration=20 -ac 2 -c:a libmp3lame");
    std::string dst = qxtest::TestRoot() + "/held.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    setenv("QUENLIX_DECODE_THREADS", "4", 1);
    QxDshowTestHoldSegments(2); // from the third segment on, only a stop ends the conversion
    int nStop = 0;
    // A second thread raises the flag because this one is busy in WaitFinal(). It first waits
    // until a segment is held, so the stop arrives in mid-decode, and gives up waiting after 60 s.
    std::thread stopper([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (QxDshowTestSegmentsHeld() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GT(QxDshowTestSegmentsHeld(), 0);
        // Stored even if the wait ran out, so that a conversion still running is asked to stop and
        // the test fails instead of hanging. atomic_ref is used because nStop is a plain int that
        // the plug-in reads from another thread.
        std::atomic_ref<int>(nStop).store(1);
    });
    qxtest::NotifyWindow window;
    ConvertRequest req {src.c_str(), dst.c_str(), window.Handle(), &nStop};
    int started = plugin.Itf().Convert(&req);
    if (started)
        window.WaitFinal();
    // The thread refers to nStop on this stack frame, and destroying a joinable std::thread ends
    // the process, so the join comes before any assertion that can return.
    stopper.join();
    window.Settle();
    // The hold and the thread setting are undone before the ASSERT below, whose early return would
    // otherwise carry them into later tests.
    QxDshowTestHoldSegments(-1);
    unsetenv("QUENLIX_DECODE_THREADS");
    ASSERT_EQ(started, 1);
    EXPECT_EQ(window.FinalCount(), 1);
    EXPECT_EQ(window.Final().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(window.Final().value, FAIL_STOPPED);
    EXPECT_FALSE(qxtest::FileExists(dst));
}

TEST(DecodeToWav, CorruptMiddleAbortsOrCompletesWithoutHanging)
{
    std::string src = qxtest::MakeMedia("corrupt.mp3", "-f lavfi -i sine=duration=5 -c:a libmp3lame");
    std::string bytes = qxtest::ReadFile(src);
    // Overwrites the middle third and leaves the start intact, so the file can still be
    // recognised. The low byte of i * 7919 gives the same pattern for the same file size: 239 for
    // i = 1, 222 for i = 2.
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i)
        bytes[i] = static_cast<char>(i * 7919);
    qxtest::WriteFile(src, bytes);
    std::string dst = qxtest::TestRoot() + "/corrupt.wav";
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    std::vector<Notice> n = plugin.Convert(src, dst);
    ASSERT_FALSE(n.empty());
    // A decoder may skip damaged frames or give up; either way exactly one final message.
    if (n.back().kind == NOTIFY_FAILED) {
        EXPECT_EQ(n.back().value, FAIL_GENERAL);
        EXPECT_FALSE(qxtest::FileExists(dst));
    } else {
        EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    }
}

TEST(Omnidec, IdentityTexts)
{
    Omnidec plugin;
    ASSERT_TRUE(plugin.Loaded());
    // These texts are compared character by character, including the order and letter case of the
    // pairs, so a change in the plug-in's wording needs a change here.
    EXPECT_STREQ(plugin.Itf().GetFormatPairs(), "mp3:wav wma:wav rm:wav ra:wav dat:wav All:wav");
    EXPECT_STREQ(plugin.Itf().GetDescription(), "Convert all type to wave use directshow");
    EXPECT_STREQ(plugin.Itf().GetName(), "ALL to WAVE Converter");
    // Config and About are only checked for presence and not called.
    EXPECT_NE(plugin.Itf().Config, nullptr);
    EXPECT_NE(plugin.Itf().About, nullptr);
    EXPECT_EQ(plugin.Itf().Reserved, nullptr);
}

} // namespace
