// quenlix convert through the real decoder plug-in: a damaged source names
// the media library's reason after the host's sentence, without the media log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Media.h"
#include "TempPrefix.h"

using namespace qxtest;

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

struct DamagedCase {
    const char* name;
    const char* file;
    const char* ffmpegArgs; // made with ffmpeg, else the bytes below
    const char* bytes;
    const char* reason;
};

const DamagedCase kDamaged[] = {
    {"not_media", "notes.mp3", nullptr, "these are not the bytes of any media file\n",
        "the conversion failed: invalid data found when processing input"},
    {"video_only", "silent.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4", nullptr,
        "the conversion failed: the source has no audio stream"},
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.file; }

class ConvertReason : public ::testing::TestWithParam<DamagedCase> { };

TEST_P(ConvertReason, ConvertSaysTheMediaLibrarysReason)
{
    const DamagedCase& c = GetParam();
    ::unsetenv("QUENLIX_MEDIA_LOG");
    std::string src = c.ffmpegArgs ? MakeMedia(c.file, c.ffmpegArgs) : WriteFile(TestRoot() + "/" + c.file, c.bytes);
    std::string dst = TestRoot() + "/out.wav";
    std::string log = TempDir() + "/err.txt";
    int status = qxtest::Run(kQuenlix + " convert '" + src + "' '" + dst + "' > /dev/null 2> '" + log + "'");
    std::string err = ReadFile(log);
    EXPECT_EQ(status, 6) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // One line: the reason, not the media library's log.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(FileExists(dst));
}

INSTANTIATE_TEST_SUITE_P(Sources, ConvertReason, ::testing::ValuesIn(kDamaged),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
