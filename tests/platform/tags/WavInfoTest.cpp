// RIFF INFO lists written onto real WAV files and read back by ffprobe.
#include "tags/wavinfo.h"

#include <gtest/gtest.h>

#include "MediaTags.h"
#include "TempPrefix.h"

using namespace qxtest;
using qx::tags::TagList;

namespace {

// One second of CD audio without any list, as the ripper writes it.
std::string PlainWav(const std::string& name)
{
    std::string path = MakeDir(name) + "/plain.wav";
    // These options keep ffmpeg from adding a list of its own, which would upset the comparisons
    // with the plain file.
    EXPECT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -ar 44100 -ac 2 -bitexact -map_metadata -1", path));
    return path;
}

// Reads the little-endian size at offsets 4 to 7 of a string of at least eight bytes: 2C AC 02 00
// gives 0x2AC2C, or 175,148. Without the cast to unsigned char, bytes above 0x7F would be
// sign-extended where char is signed and spoil the higher bits.
std::uint32_t RiffSize(const std::string& bytes)
{
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[std::size_t(i)])); };
    return b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
}

} // namespace

TEST(WavInfo, WrittenAfterTheAudioAndReadByOtherTools)
{
    std::string path = PlainWav("written");
    const std::string before = ReadFile(path);
    TagList tags;
    tags.Set("title", "Tïtle 日本 🎵");
    tags.Set("artist", "Artist");
    tags.Set("album", "Album");
    // Kept as a track and a total, of which only the track reaches the file.
    tags.Set("track", "3/12");
    tags.Set("date", "1999");
    tags.Set("genre", "Jazz");
    tags.Set("comment", "odd"); // 4 bytes with its NUL: no pad byte
    tags.Set("copyright", "(c) me");
    tags.Set("composer", "no INFO name");
    std::string error;
    ASSERT_TRUE(qx::tags::WriteWavInfo(path, tags, error)) << error;

    const std::string after = ReadFile(path);
    // Skips the first eight bytes because the RIFF size among them has to change. Everything after
    // them must be the same, so the list can only stand behind the old end.
    EXPECT_EQ(after.substr(8, before.size() - 8), before.substr(8)) << "the audio is as it was";
    // A RIFF size counts the file without its first eight bytes, "RIFF" and the size itself.
    EXPECT_EQ(RiffSize(after), after.size() - 8);
    std::map<std::string, std::string> probed = ProbeTags(path);
    const std::map<std::string, std::string> expected
        = {{"title", "Tïtle 日本 🎵"}, {"artist", "Artist"}, {"album", "Album"}, {"track", "3"}, {"date", "1999"},
            {"genre", "Jazz"}, {"comment", "odd"}, {"copyright", "(c) me"}};
    // The whole map is compared, so a composer or a total that slipped in would fail here too.
    EXPECT_EQ(probed, expected);

    std::string warning;
    TagList read = qx::tags::ReadWavInfo(path, warning);
    EXPECT_EQ(warning, "");
    EXPECT_EQ(read.Get("title"), "Tïtle 日本 🎵");
    EXPECT_EQ(read.Get("track"), "3");
    EXPECT_FALSE(read.Has("composer"));
}

TEST(WavInfo, ASecondWriteReplacesTheListAndNoTagsRemoveIt)
{
    std::string path = PlainWav("replaced");
    const std::string before = ReadFile(path);
    std::string error;
    TagList first;
    // Longer than the second title, so that a rewrite which does not shorten the file leaves a
    // remainder behind.
    first.Set("title", "A much longer first title than the second");
    ASSERT_TRUE(qx::tags::WriteWavInfo(path, first, error)) << error;
    TagList second;
    second.Set("title", "Short");
    ASSERT_TRUE(qx::tags::WriteWavInfo(path, second, error)) << error;
    EXPECT_EQ(ProbeTags(path), (std::map<std::string, std::string> {{"title", "Short"}}));
    EXPECT_EQ(RiffSize(ReadFile(path)), ReadFile(path).size() - 8);
    ASSERT_TRUE(qx::tags::WriteWavInfo(path, TagList(), error)) << error;
    // Writing no tags must take the list away and also put the old RIFF size and file length back.
    EXPECT_EQ(ReadFile(path), before);
}

TEST(WavInfo, LatinOneValuesOfOlderProgramsAreConverted)
{
    std::string path = PlainWav("latin");
    std::string bytes = ReadFile(path);
    // 28 bytes in all: eight of chunk header and 0x14, or 20, of content, made of INFO, INAM, a
    // four-byte size and eight bytes of text with its NUL. The length is passed because of the
    // NULs inside.
    std::string list = std::string("LIST\x14\0\0\0INFOINAM\x08\0\0\0Caf\xE9 ol\0", 28);
    bytes += list;
    // The list was appended by hand, so the RIFF size has to be raised to take it in; the loop
    // stores it lowest byte first.
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(4 + i)] = static_cast<char>(size >> (8 * i));
    WriteFile(path, bytes);
    std::string warning;
    EXPECT_EQ(qx::tags::ReadWavInfo(path, warning).Get("title"), "Café ol");
    EXPECT_EQ(warning, "");
}

TEST(WavInfo, DamagedListsGiveAWarningAndNoFailure)
{
    // The first and last list claim 65,535 and 0x7F000000 bytes, far more than follow. The second
    // has an honest size of 16 that ends with the file, and only its field lies, with 240 bytes
    // where four are left.
    const struct {
        const char* what;
        std::string list;
        bool replaced; // the damaged list is the last chunk, so a write replaces it
    } kCases[] = {
        {"a list longer than the file", std::string("LIST\xFF\xFF\0\0INFOINAM\x04\0\0\0abc\0", 24), false},
        {"a field longer than its list", std::string("LIST\x10\0\0\0INFOINAM\xF0\0\0\0abc\0", 24), true},
        {"a huge list", std::string("LIST\0\0\0\x7FINFO", 12), false},
    };
    for (const auto& c : kCases) {
        std::string path = PlainWav("damaged");
        WriteFile(path, ReadFile(path) + c.list);
        std::string warning;
        TagList tags = qx::tags::ReadWavInfo(path, warning);
        EXPECT_FALSE(tags.Has("title")) << c.what;
        EXPECT_NE(warning, "") << c.what;
        std::string error;
        TagList put;
        put.Set("title", "x");
        // A list can be replaced only if its end is known. When its size points past the end of
        // the file, the writer refuses and says so.
        if (c.replaced) {
            EXPECT_TRUE(qx::tags::WriteWavInfo(path, put, error)) << c.what << ": " << error;
            EXPECT_EQ(ProbeTags(path), (std::map<std::string, std::string> {{"title", "x"}})) << c.what;
        } else {
            EXPECT_FALSE(qx::tags::WriteWavInfo(path, put, error)) << c.what;
            EXPECT_NE(error.find("does not end where the file does"), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(WavInfo, AFileThatIsNoWavIsRefused)
{
    std::string path = WriteFile(MakeDir("nowav") + "/x.wav", "not a riff file at all");
    std::string error;
    TagList tags;
    tags.Set("title", "x");
    EXPECT_FALSE(qx::tags::WriteWavInfo(path, tags, error));
    EXPECT_NE(error.find("no RIFF/WAVE file"), std::string::npos) << error;
    // A refusal must come before anything is written.
    EXPECT_EQ(ReadFile(path), "not a riff file at all");
}
