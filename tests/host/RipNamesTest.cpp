// The pieces of the whole-disc rip that are plain computation: the
// checksums against the slow and obvious way, fed in pieces of every size
// or read back from a ripped file in parts, and the name templates.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "FileChecksums.h"
#include "NameTemplate.h"
#include "ReferenceSums.h"
#include "RipChecksums.h"
#include "TempPrefix.h"

using namespace quenlix;

namespace {

// Lowest byte first, as RIFF sizes are stored: 16 becomes 10 00 00 00 in hex. Shifting makes the
// result independent of the host's byte order, and the list of characters keeps zero bytes, so the
// string is four bytes long for any value.
std::string Le32(std::uint32_t v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// The standard fixes the sequence of mt19937, so one seed gives the same bytes on every run and a
// failure can be repeated.
std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

} // namespace

TEST(RipChecksums, Crc32OfEveryLengthSplitAndSummedApart)
{
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u) << "the check value of the zip CRC";
    const std::string bytes = RandomBytes(70000, 1);
    for (std::size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 2352, 61152, 70000}) {
        std::string s = bytes.substr(0, n);
        std::uint32_t want = qxtest::SlowCrc32(s);
        EXPECT_EQ(Crc32(0, s.data(), n), want) << n << " bytes";
        // For n = 15 the cuts are 1, 5 and 14. For n = 1 the third would be 7, past the end, and n
        // - cut would wrap around to a huge length, hence the check below.
        for (std::size_t cut : {std::size_t(1), n / 3, n / 2 + 7}) {
            if (cut > n)
                continue;
            // The sum so far is handed in as the start of the next piece, so the pieces must come
            // in order.
            EXPECT_EQ(Crc32(Crc32(0, s.data(), cut), s.data() + cut, n - cut), want) << n << " cut at " << cut;
            // Here both parts start from 0, as if summed independently; joining them needs the
            // length of the second part, not the first.
            EXPECT_EQ(Crc32Combine(Crc32(0, s.data(), cut), Crc32(0, s.data() + cut, n - cut), n - cut), want)
                << n << " summed apart at " << cut;
        }
    }
}

TEST(RipChecksums, AccurateRipSkipsTheDiscsEndsWhateverThePieces)
{
    std::mt19937 rng(7);
    const struct {
        std::uint64_t samples;
        bool bFirst, bLast;
    } cases[] = {
        {10 * 588, true, false},
        {10 * 588, false, true},
        {10 * 588, true, true},
        {3 * 588, false, false},
        {3 * 588, true, true}, // shorter than both skips: nothing counts
        {2940, true, false}, // the skip of the first track leaves one sample
        {12345, false, false},
    };
    for (const auto& c : cases) {
        // The sample count is also the seed, so the three cases of 5880 samples share the same
        // audio and differ only in which ends are skipped. A sample takes four bytes.
        std::string audio = RandomBytes(static_cast<std::size_t>(c.samples) * 4, static_cast<unsigned>(c.samples));
        qxtest::AccurateRip want = qxtest::SlowAccurateRip(audio, c.bFirst, c.bLast);
        TrackChecksums sums(c.samples, c.bFirst, c.bLast);
        for (std::size_t at = 0; at < audio.size();) {
            // A piece has 0 to 4999 bytes, so it may be empty or end inside a four-byte sample;
            // the sums must carry the loose bytes over to the next call.
            std::size_t n = std::min<std::size_t>(audio.size() - at, rng() % 5000);
            sums.Add(audio.data() + at, n);
            at += n;
        }
        SCOPED_TRACE(std::to_string(c.samples) + (c.bFirst ? " first" : "") + (c.bLast ? " last" : ""));
        EXPECT_EQ(sums.Bytes(), audio.size());
        EXPECT_EQ(sums.Crc(), qxtest::SlowCrc32(audio));
        EXPECT_EQ(sums.AccurateRipV1(), want.v1);
        EXPECT_EQ(sums.AccurateRipV2(), want.v2);

        // Three parts summed apart, from their own first samples, joined.
        std::uint64_t cuts[] = {0, c.samples / 3, c.samples / 3 + rng() % (c.samples / 2), c.samples};
        TrackChecksums joined(c.samples, c.bFirst, c.bLast);
        // The middle cut lies less than half the track beyond the first, so the cuts stay in order
        // and the last part is never empty. With 12345 samples the first cut is 4115 and the
        // second lies between 4115 and 10286.
        for (std::size_t k = 0; k < 3; ++k) {
            // A part is told the size of the whole track and its own first sample, because the
            // AccurateRip sums weight a sample by its position in the track. Cuts count samples
            // and Add counts bytes, hence the factor of 4.
            TrackChecksums part(c.samples, c.bFirst, c.bLast, cuts[k]);
            part.Add(audio.data() + 4 * cuts[k], 4 * (cuts[k + 1] - cuts[k]));
            joined.Join(part);
        }
        EXPECT_EQ(joined.Bytes(), audio.size());
        EXPECT_EQ(joined.Crc(), qxtest::SlowCrc32(audio));
        EXPECT_EQ(joined.AccurateRipV1(), want.v1);
        EXPECT_EQ(joined.AccurateRipV2(), want.v2);
    }
}

// A WAV file as the ripper writes it and the tags are carried onto it: the
// audio in its data chunk, other chunks before or after.
TEST(FileChecksums, SumTheDataChunkOfARippedFileInParts)
{
    // The sixteen bytes of the format chunk are mere filler, so the sums must come out without
    // relying on the format fields.
    const std::string fmt = std::string("fmt ") + Le32(16) + std::string(16, '\1');
    // The size is odd, so a padding byte follows that the size does not count. When this chunk
    // comes first, a reader that skips just 9 bytes looks for the data chunk one byte too early.
    const std::string list = std::string("LIST") + Le32(9) + "INFOabcde" + std::string(1, '\0');
    const struct {
        std::uint32_t frames;
        bool bFirst, bLast;
        bool bListFirst;
    } cases[] = {
        {1, false, false, false},
        {10, true, true, true}, // shorter than both skips
        {3700, true, false, false}, // two parts, the first skip in the first
        {3700, false, true, true},
    };
    std::string dir = qxtest::MakeDir("sums");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + (c.bListFirst ? " after a list" : ""));
        std::string audio = RandomBytes(std::size_t {c.frames} * 2352, c.frames);
        std::string chunks = fmt + (c.bListFirst ? list : "") + "data" + Le32(static_cast<std::uint32_t>(audio.size()))
            + audio + (c.bListFirst ? "" : list);
        // The RIFF size covers the four bytes of WAVE and all chunks, but not its own eight-byte
        // header.
        std::string path = qxtest::WriteFile(dir + "/track.wav", "RIFF" + Le32(4 + chunks.size()) + "WAVE" + chunks);
        FileChecksums summing(path, c.frames, c.bFirst, c.bLast);
        // Built with no samples and no skips, so the values checked below can only have come from
        // Wait.
        TrackChecksums sums(0, false, false);
        std::string error;
        ASSERT_TRUE(summing.Wait(sums, error)) << error;
        qxtest::AccurateRip want = qxtest::SlowAccurateRip(audio, c.bFirst, c.bLast);
        EXPECT_EQ(sums.Crc(), qxtest::SlowCrc32(audio));
        EXPECT_EQ(sums.AccurateRipV1(), want.v1);
        EXPECT_EQ(sums.AccurateRipV2(), want.v2);
    }
}

TEST(FileChecksums, AFileThatDoesNotHoldTheTrackGivesNone)
{
    std::string dir = qxtest::MakeDir("bad sums");
    std::string audio = RandomBytes(2 * 2352, 3);
    // The smallest layout, with no format chunk: WAVE, the data tag and its size make the 12 bytes
    // added to the audio. The two sectors hold 4704 bytes.
    std::string wav = "RIFF" + Le32(static_cast<std::uint32_t>(12 + audio.size())) + "WAVEdata"
        + Le32(static_cast<std::uint32_t>(audio.size())) + audio;
    // In short.wav the chunk is whole but the track would need 3 * 2352 = 7056 bytes. In cut.wav
    // the header still promises 4704 bytes while the last 100 are gone, so the size in the header
    // alone must not be believed.
    const struct {
        const char* name;
        std::string bytes; // none: no file
        std::uint32_t frames;
        const char* why;
    } cases[] = {
        {"missing.wav", "", 2, "No such file"},
        {"text.wav", "not a wave file", 2, "no WAV file"},
        {"short.wav", wav, 3, "not the track's 7056"},
        {"cut.wav", wav.substr(0, wav.size() - 100), 2, "not the track's 4704"},
        {"nodata.wav", "RIFFxxxxWAVELIST" + Le32(4) + "INFO", 2, "no data chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        if (!c.bytes.empty())
            qxtest::WriteFile(path, c.bytes);
        FileChecksums summing(path, c.frames, false, false);
        TrackChecksums sums(0, false, false);
        std::string error;
        EXPECT_FALSE(summing.Wait(sums, error));
        EXPECT_NE(error.find("cannot read " + path + " back for its checksums: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // Summing abandoned before its end (a rip that is stopped) ends cleanly.
    std::string long_ = RandomBytes(8000 * 2352, 4);
    std::string path = qxtest::WriteFile(dir + "/long.wav",
        "RIFF" + Le32(static_cast<std::uint32_t>(12 + long_.size())) + "WAVEdata"
            + Le32(static_cast<std::uint32_t>(long_.size())) + long_);
    // Each object is a temporary destroyed at the end of its statement, without a call to Wait, so
    // the destructor has to deal with whatever is still under way.
    for (int i = 0; i < 3; ++i)
        FileChecksums(path, 8000, true, true);
}

TEST(NameTemplate, ExpandsFieldsAndKeepsNamesUsable)
{
    const std::vector<std::string> fields = {"track", "title", "artist", "album"};
    // A width with a leading zero pads with zeros, one without pads with spaces. A slash in the
    // template separates folders, but one inside a value becomes an underscore, as in AC_DC. A
    // field without a value leaves its part of the path as "_", and doubled braces stand for
    // single ones.
    const struct {
        const char* text;
        NameFields values;
        const char* want;
    } cases[] = {
        {"{track:02} - {title}", {{"track", "3"}, {"title", "Intro"}}, "03 - Intro"},
        {"{track:3}|{track}", {{"track", "7"}}, "  7_7"},
        {"{artist}/{album}/{track:02}", {{"track", "12"}, {"artist", "AC/DC"}, {"album", "Live: 1992?"}},
            "AC_DC/Live_ 1992_/12"},
        {"{title}", {{"title", "a\tb*c<d>e\"f\\g|h"}}, "a_b_c_d_e_f_g_h"},
        {"{title}", {{"title", ".."}}, "__"},
        {"{album}/{title}", {{"title", "x"}}, "_/x"},
        {"{title}", {{"title", "The End. "}}, "The End._"},
        {"{{{track}}}", {{"track", "1"}}, "{1}"},
        {"{title}", {{"title", "\xc3\xa9t\xc3\xa9"}}, "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        NameTemplate t;
        std::string error;
        ASSERT_TRUE(t.Parse(c.text, fields, error)) << c.text << ": " << error;
        EXPECT_EQ(t.Expand(c.values), c.want) << c.text;
    }
    NameTemplate t;
    std::string error;
    ASSERT_TRUE(t.Parse("{title}", fields, error));
    std::string longName(200, 'a');
    longName += std::string(40, '\xc3');
    // Turns the 40 added bytes into twenty two-byte UTF-8 characters, 240 bytes in all. As 200 is
    // even, a cut between these characters leaves an even length and a cut inside one an odd
    // length.
    for (std::size_t i = 200; i < longName.size(); i += 2)
        longName[i + 1] = '\xa9';
    std::string name = t.Expand({{"title", longName}});
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.size() % 2, 0u) << "never cut inside a character";
}

TEST(NameTemplate, RefusesWhatIsNoTemplate)
{
    // A three-digit width is refused with the same message as a letter.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"{titel}", "unknown field {titel}"},
        {"{track:x}", "width that is no number"},
        {"{track:123}", "width that is no number"},
        {"{track", "{ without its }"},
        {"track}", "} without its {"},
        {"", "empty"},
        {"/{track}", "begins with /"},
    };
    for (const auto& c : cases) {
        NameTemplate t;
        std::string error;
        EXPECT_FALSE(t.Parse(c.text, {"track", "title"}, error)) << c.text;
        // The message has to name the particular mistake, so a template refused for the wrong
        // reason fails as well.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
}
