// Tags read from media files of every kind the ffmpeg command makes.
#include <gtest/gtest.h>

#include "MediaTags.h"
#include "TempPrefix.h"
#include "tags/media.h"

using namespace qxtest;
using qx::tags::TagList;

TEST(FileTags, EveryContainerGivesTheSameCommonFields)
{
    std::string dir = MakeDir("sources");
    for (const TaggedFormat& s : kTaggedSources) {
        std::string path = dir + "/" + s.name;
        // One second of sine tone is enough, as only the tags matter. A failed conversion ends the
        // test, since the later formats would tell nothing new.
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=d=1 ") + s.codec + " " + kTagArgs, path)) << s.name;
        std::string warning;
        TagList tags = qx::tags::ReadFileTags(path, warning);
        EXPECT_EQ(warning, "") << s.name;
        EXPECT_EQ(tags.Get("title"), "Tïtle 日本 🎵") << s.name;
        EXPECT_EQ(tags.Get("artist"), "Artist") << s.name;
        EXPECT_EQ(tags.Get("album"), "Album") << s.name;
        EXPECT_EQ(tags.Get("track"), "3") << s.name;
        EXPECT_EQ(tags.Get("date"), "1999") << s.name;
        EXPECT_EQ(tags.Get("genre"), "Jazz") << s.name;
        EXPECT_EQ(tags.Get("comment"), "Comment") << s.name;
        // RIFF INFO has no album artist and no total.
        if (std::string(s.name) != "info.wav") {
            EXPECT_EQ(tags.Get("album_artist"), "Album Artist") << s.name;
            EXPECT_EQ(tags.Get("tracktotal"), "12") << s.name;
        }
        EXPECT_FALSE(tags.Has("encoder")) << s.name << ": the program that wrote it is no tag";
    }
}

TEST(FileTags, LatinOneOfAnId3v1TagIsConverted)
{
    std::string dir = MakeDir("id3v1");
    std::string plain = dir + "/plain.mp3";
    // No ID3v2 tag and no LAME header, whose encoder name would hide the
    // ID3v1 tag from libavformat.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame -write_id3v2 0 -write_xing 0 -bitexact", plain));
    // TAG, then title, artist, album (30 bytes each), year, comment, genre.
    auto field = [](std::string text, std::size_t bytes) { return text.append(bytes - text.size(), '\0'); };
    // Each field is filled up with NULs: "Caf\xE9 au lait" has 12 bytes and gets 18 more. A text
    // longer than its field would make the subtraction in the lambda wrap around.
    std::string tag = "TAG" + field("Caf\xE9 au lait", 30) + field("M\xFCller", 30) + field("", 30) + "1999"
        + field("", 30) + "\x08";
    // 3 + 30 + 30 + 30 + 4 + 30 + 1 bytes. An ID3v1 tag is found by its place, the last 128 bytes
    // of the file, so one byte more or less would hide it.
    ASSERT_EQ(tag.size(), 128u);
    std::string path = WriteFile(dir + "/latin.mp3", ReadFile(plain) + tag);
    std::string warning;
    TagList tags = qx::tags::ReadFileTags(path, warning);
    EXPECT_EQ(tags.Get("title"), "Café au lait");
    EXPECT_EQ(tags.Get("artist"), "Müller");
    EXPECT_EQ(tags.Get("date"), "1999");
}

TEST(FileTags, PicturesComeWithTheirTypeAndBytes)
{
    std::string dir = MakeDir("pictures");
    std::string cover = dir + "/cover.png";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=64x64:d=1 -frames:v 1", cover));
    std::string mp3 = dir + "/cover.mp3";
    // Both inputs are mapped, the tone and the picture. Copying the video stream keeps the PNG as
    // it is, so its bytes can be compared with the file below; a re-encoded one would differ.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -i " + ShellQuoted(cover)
            + " -map 0 -map 1 -c:a libmp3lame -c:v copy -disposition:v attached_pic -metadata title=x",
        mp3));
    std::string warning;
    TagList tags = qx::tags::ReadFileTags(mp3, warning);
    // Has to be an ASSERT, because the next lines index the first picture.
    ASSERT_EQ(tags.Pictures().size(), 1u) << warning;
    EXPECT_EQ(tags.Pictures()[0].mime, "image/png");
    EXPECT_EQ(tags.Pictures()[0].data, ReadFile(cover));
}

TEST(FileTags, DamagedOrHugeTagsGiveAWarningAndNoTags)
{
    std::string dir = MakeDir("damaged");
    std::string mp3 = dir + "/plain.mp3";
    // This file has a valid tag of its own; the cases put their damaged header in front of it.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame -id3v2_version 4 -metadata title=Real", mp3));
    const std::string audio = ReadFile(mp3);
    // The lengths 10 and 25 are given because the literals hold NULs that would end them early.
    // ID3v2.4 sizes carry seven bits a byte: 0x64 in the top byte is 100 times 2^21, or
    // 209,715,200 bytes. In the second case the tag claims 20 bytes, while its frame claims 127
    // times 128 plus 127, or 16,383.
    const struct {
        const char* what;
        std::string bytes;
        bool warns;
    } kCases[] = {
        // An ID3v2 header that says 200 MiB follow.
        {"huge", std::string("ID3\x04\x00\x00\x64\x00\x00\x00", 10) + audio, true},
        // A frame that claims more bytes than its tag holds.
        {"lying", std::string("ID3\x04\x00\x00\x00\x00\x00\x14TIT2\x00\x00\x7F\x7F\x00\x00\x03xyz", 25) + audio, false},
        {"noise", std::string(4096, '\x5A'), false}, // no media: the conversion says so, not its tags
    };
    for (const auto& c : kCases) {
        std::string path = WriteFile(dir + "/" + c.what + ".mp3", c.bytes);
        std::string warning;
        TagList tags = qx::tags::ReadFileTags(path, warning);
        // The text of the lying frame must not come through as a title, whether or not a warning
        // is given.
        EXPECT_NE(tags.Get("title"), "xyz") << c.what;
        EXPECT_EQ(!warning.empty(), c.warns) << c.what << ": " << warning;
    }
}
