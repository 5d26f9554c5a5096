// Several threads reading one disc through handles of their own.
#include <gtest/gtest.h>

#include <atomic>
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
