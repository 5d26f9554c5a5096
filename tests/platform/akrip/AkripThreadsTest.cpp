// Several threads reading one disc through handles of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "AkripUnit.h"
#include "TempPrefix.h"

using namespace qxtest;

// Four threads each open a handle of their own on one mapped image and read it from block 0 to the
// lead-out. The counter rises only for a byte-exact result, and it is compared after every join.
TEST(AkripThreads, HandlesReadAtOnceFromSeveralThreads)
{
    DiscImage image = MakeMultiFileCue(MakeDir("images"), "disc.cue", {{78}, {61}, {40}});
    Map('d', image.path);
    std::string all = image.tracks[0] + image.tracks[1] + image.tracks[2];
    std::vector<std::thread> threads;
    std::atomic<int> good {0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            Unit unit('d');
            CdToc toc;
            if (unit.Toc(toc) && unit.ReadRange(0, image.leadOut) == all)
                ++good;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
}

namespace {

// Longer than the few seconds a compressed image is decoded ahead of its reads.
const std::vector<ImageTrack> kLong = {{2000}, {700}};

std::size_t ThreadsOfThisProcess()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace

TEST(AkripThreads, ReadsJumpingAboutADecodedImageGiveWhatSequentialReadsGive)
{
    for (const char* file : {"disc.flac", "disc.wv"}) {
        SCOPED_TRACE(file);
        std::string options = std::string("-c:a ") + (file[5] == 'f' ? "flac" : "wavpack");
        DiscImage image = MakeEncodedCue(MakeDir(file), "disc.cue", file, options, kLong);
        QxUnmapDrive('d');
        Map('d', image.path);
        Unit unit('d');
        CdToc toc;
        ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
        std::optional<std::string> all = unit.ReadRange(0, image.leadOut);
        ASSERT_TRUE(all) << QxCdLastError();
        ASSERT_TRUE(*all == image.tracks[0] + image.tracks[1]);
        // On from where the last read ended, back, on by a little and by a
        // lot, over the end of a track, and on while the decoding waits for
        // room ahead.
        const struct {
            std::uint32_t lba, frames;
        } reads[] = {{0, 26}, {26, 26}, {10, 26}, {600, 26}, {1500, 26}, {2650, 50}, {1990, 26}, {5, 1}, {700, 26},
            {726, 26}, {1400, 3}, {2699, 1}, {0, 1}};
        for (const auto& r : reads) {
            std::optional<std::string> bytes = unit.Read(r.lba, r.frames);
            ASSERT_TRUE(bytes) << "block " << r.lba << ": " << QxCdLastError();
            EXPECT_TRUE(*bytes == all->substr(std::size_t {r.lba} * kFrame, std::size_t {r.frames} * kFrame))
                << "block " << r.lba << " differs";
        }
    }
}

TEST(AkripThreads, ClosingADecodedImageWhileItDecodesAheadEndsItsThread)
{
    DiscImage image = MakeEncodedCue(MakeDir("images"), "disc.cue", "disc.flac", "-c:a flac", kLong);
    Map('d', image.path);
    std::size_t before = 0;
    for (int round = 0; round < 6; ++round) {
        {
            Unit unit('d');
            CdToc toc;
            ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
            // Each read leaves the decoding running ahead of it; the handle
            // closes with it at work or waiting for room.
            for (std::uint32_t lba : {0u, 1300u, 2600u}) {
                std::optional<std::string> bytes = unit.Read(lba, 1);
                ASSERT_TRUE(bytes) << QxCdLastError();
                EXPECT_TRUE(*bytes
                    == (lba < 2000 ? image.tracks[0] : image.tracks[1])
                           .substr(std::size_t {lba % 2000} * kFrame, kFrame));
            }
            if (round > 0) {
                EXPECT_GT(ThreadsOfThisProcess(), before) << "the image decodes on a thread of its own";
            }
        }
        // The first round settles whatever else the process starts once.
        if (round == 0)
            before = ThreadsOfThisProcess();
        EXPECT_EQ(ThreadsOfThisProcess(), before) << "round " << round;
    }
}
