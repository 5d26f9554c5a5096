// Asfenc with the writer paced so that the encode spans several passes of the
// job's one-second monitoring loop on any machine: progress from the size of
// the growing file, and a stop in the middle of the encode.
#include <gtest/gtest.h>

#include "AsfencHarness.h"
#include "Media.h"
#include "TempPrefix.h"

namespace {

using namespace asfenctest;

TEST_F(Asfenc, ProgressFollowsTheGrowingFileAndStaysBelowAHundred)
{
    StoreSettings(2, 64000, 44000);
    std::string src = qxtest::MakeWav("long.wav", 60, 44100, 2);
    // At least six seconds for the minute of audio.
    QxWmTestPaceWriter(100);
    std::string dst = qxtest::TestRoot() + "/long.wma";
    std::vector<Notice> n = Convert(src, dst);
    ASSERT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_DONE));
    ASSERT_GE(n.size(), 2u) << "the encode ended within the first pass";
    LPARAM last = 0;
    for (size_t i = 0; i + 1 < n.size(); ++i) {
        EXPECT_EQ(n[i].kind, static_cast<WPARAM>(NOTIFY_PROGRESS));
        // The file only grows, though a starved encoder may not grow it in a
        // pass, and a first pass may see little more than the header (0 %).
        EXPECT_GE(n[i].value, last) << "progress message " << i;
        EXPECT_LE(n[i].value, 99);
        last = n[i].value;
    }
    qxtest::Decoded d = qxtest::Decode(dst);
    EXPECT_EQ(d.codec, "wmav2");
    EXPECT_NEAR(static_cast<double>(d.samples), 60 * 44100.0, qxtest::WmaFrameSamples(44100));
}

TEST_F(Asfenc, AStopDuringTheEncodeLeavesNothing)
{
    std::string src = qxtest::MakeWav("long.wav", 60, 44100, 2);
    std::string dst = qxtest::TestRoot() + "/stopped.wma";
    // A minute for the minute of audio: the stop comes long before the end.
    QxWmTestPaceWriter(1000);
    size_t nAtStop = 0;
    std::vector<Notice> n = Convert(src, dst, 0, [&](const std::vector<Notice>& so, int* pnStop) {
        // The file is there and growing: stop now, as the host does.
        if (nAtStop == 0 && so.back().kind == NOTIFY_PROGRESS) {
            EXPECT_TRUE(qxtest::FileExists(dst));
            nAtStop = so.size();
            qxtest::SetStop(pnStop);
        }
    });
    ASSERT_GT(nAtStop, 0u);
    EXPECT_EQ(n.back().kind, static_cast<WPARAM>(NOTIFY_FAILED));
    EXPECT_EQ(n.back().value, FAIL_STOPPED);
    // No progress after the stop was seen, and no partial file.
    EXPECT_LE(n.size(), nAtStop + 2);
    EXPECT_FALSE(qxtest::FileExists(dst));
}

} // namespace
