// Tags written onto files of every format, read back by ffprobe.
#include <gtest/gtest.h>

#include "MediaTags.h"
#include "TempPrefix.h"
#include "tags/media.h"

using namespace qxtest;
using qx::tags::TagList;

namespace {

using Tags = std::map<std::string, std::string>;

// The total is given with the track, so each format can show whether it joins the two, keeps them
// apart or drops the total.
TagList Sample()
{
    TagList tags;
    tags.Set("title", "Tïtle 日本 🎵");
    tags.Set("artist", "Artist");
    tags.Set("album", "Album");
    tags.Set("album_artist", "Album Artist");
    tags.Set("track", "3/12");
    tags.Set("date", "1999");
    tags.Set("genre", "Jazz");
    tags.Set("composer", "Composer");
    tags.Set("comment", "Comment");
    return tags;
}

std::string Cover()
{
    std::string path = MakeDir("cover") + "/cover.png";
    // Made on the first call and reused by the later ones, as every format takes the same picture.
    if (!FileExists(path)) {
        EXPECT_TRUE(Ffmpeg("-f lavfi -i testsrc=s=48x48:d=1 -frames:v 1", path));
    }
    return path;
}

} // namespace

TEST(WriteTags, EveryFormatTheMediaLibrariesWrite)
{
    // mp3 and m4a give track and total in one value, flac, ogg and opus in two, and wma drops the
    // total and names the date differently. Where picture is false, the write must still succeed,
    // just without the cover.
    const struct {
        const char* ext;
        const char* codec;
        Tags expected; // beside title, artist, album, album_artist, genre, composer, comment
        bool picture;
    } kFormats[] = {
        {"mp3", "-c:a libmp3lame", {{"track", "3/12"}, {"date", "1999"}}, true},
        {"flac", "-c:a flac", {{"track", "3"}, {"tracktotal", "12"}, {"date", "1999"}}, true},
        {"ogg", "-c:a libvorbis", {{"track", "3"}, {"tracktotal", "12"}, {"date", "1999"}}, false},
        {"opus", "-c:a libopus", {{"track", "3"}, {"tracktotal", "12"}, {"date", "1999"}}, false},
        {"m4a", "-c:a aac", {{"track", "3/12"}, {"date", "1999"}}, true},
        {"wma", "-c:a wmav2", {{"track", "3"}, {"wm/year", "1999"}}, true},
    };
    std::string dir = MakeDir("formats");
    for (const auto& f : kFormats) {
        std::string path = dir + "/plain." + std::string(f.ext);
        // Removes any tags of the source, so that what is probed later comes from the writer.
        ASSERT_TRUE(Ffmpeg(std::string("-f lavfi -i sine=d=1 -map_metadata -1 ") + f.codec, path)) << f.ext;
        TagList tags = Sample();
        qx::tags::Picture pic;
        pic.mime = "image/png";
        pic.data = ReadFile(Cover());
        tags.AddPicture(pic);
        std::string error;
        ASSERT_TRUE(qx::tags::WriteFileTags(path, f.ext, tags, dir + "/spare." + f.ext, error))
            << f.ext << ": " << error;
        // The spare path is only for the writer's use during the call; nothing may remain there
        // after a success.
        EXPECT_FALSE(FileExists(dir + "/spare." + f.ext)) << f.ext;
        Tags probed = ProbeTags(path);
        // What the container says of itself, whatever the tags.
        for (const char* own :
            {"encoder", "major_brand", "minor_version", "compatible_brands", "handler_name", "vendor_id", "language"})
            probed.erase(own);
        Tags expected = {{"title", "Tïtle 日本 🎵"}, {"artist", "Artist"}, {"album", "Album"},
            {"album_artist", "Album Artist"}, {"genre", "Jazz"}, {"composer", "Composer"}, {"comment", "Comment"}};
        // insert does not overwrite, so the format's rows may only add names that the common list
        // lacks.
        expected.insert(f.expected.begin(), f.expected.end());
        EXPECT_EQ(probed, expected) << f.ext;
        std::string picture;
        // The count is checked for formats without pictures as well, where it has to be 0.
        EXPECT_EQ(ProbePictures(path, &picture), f.picture ? 1 : 0) << f.ext;
        if (f.picture) {
            EXPECT_EQ(picture, pic.data) << f.ext;
        }
        // Tags may be right while the audio is broken by the rewrite, so the whole file is decoded
        // too.
        EXPECT_TRUE(FfmpegDecodes(path)) << f.ext;
    }
}

TEST(WriteTags, WmaValuesTooLongForAFieldAreCutAtAWholeCharacter)
{
    std::string dir = MakeDir("long");
    std::string path = dir + "/long.wma";
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=d=1 -c:a wmav2", path));
    // 40,000 characters of two UTF-16 units each: a field holds 32,767
    // units with its NUL, so 16,383 of them fit, not half of the next.
    std::string emoji;
    for (int i = 0; i < 40000; ++i)
        emoji += "🎵";
    TagList tags;
    // Two fields, because ASF stores the title in its basic description and the album in the
    // extended one; both must obey the limit.
    tags.Set("title", emoji);
    tags.Set("album", emoji);
    std::string error;
    ASSERT_TRUE(qx::tags::WriteFileTags(path, "wma", tags, dir + "/spare.wma", error)) << error;
    Tags probed = ProbeTags(path);
    // One of these characters is four bytes in UTF-8, so 16,383 of them are the first 65,532
    // bytes.
    EXPECT_EQ(probed["title"], emoji.substr(0, 16383 * 4));
    EXPECT_EQ(probed["album"], emoji.substr(0, 16383 * 4));
}

// Each extension leads to a writer that does not find its format in these few bytes. It has to
// fail with a message, leave the bytes alone and clear away its spare file.
TEST(WriteTags, AFileTheWriterCannotReadIsLeftAsItWas)
{
    std::string dir = MakeDir("refused");
    const struct {
        const char* ext;
        const char* bytes;
    } kCases[] = {{"wma", "no ASF header here"}, {"mp3", "no MPEG audio either"}, {"wav", "nor RIFF"}};
    for (const auto& c : kCases) {
        std::string path = WriteFile(dir + "/bad." + c.ext, c.bytes);
        std::string error;
        EXPECT_FALSE(qx::tags::WriteFileTags(path, c.ext, Sample(), dir + "/spare", error)) << c.ext;
        EXPECT_NE(error, "") << c.ext;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.ext;
        EXPECT_FALSE(FileExists(dir + "/spare")) << c.ext;
    }
}
