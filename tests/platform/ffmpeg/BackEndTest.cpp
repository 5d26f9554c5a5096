// The back end loaded on first use: a listed function called before any
// load binds itself without losing its arguments, and a back end that cannot
// be loaded gives the loader's reason to every caller, for good. Each case
// runs in a process of its own, so each sees the process's first load.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "ffmpeg/support.h"
#include "win32/errors.h"
#include "win32/platform.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace {

// An object of our own with one double option, so that FFmpeg's first call
// needs nothing from FFmpeg before it.
struct Knob {
    const AVClass* cls;
    double value;
};
const AVOption kKnobOptions[] = {
    {"value", "", offsetof(Knob, value), AV_OPT_TYPE_DOUBLE, {.dbl = 0}, -1000, 1000, 0, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};
const char* KnobName(void*) { return "knob"; }
AVClass KnobClass()
{
    AVClass c {};
    c.class_name = "knob";
    c.item_name = KnobName;
    c.option = kKnobOptions;
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
const AVClass kKnobClass = KnobClass();

} // namespace

TEST(BackEnd, FirstCallBindsWithItsArgumentsIntact)
{
    // Pointers, a string, a double in a vector register and an int: all
    // pass through the load that this first call sets off.
    Knob knob {&kKnobClass, 0};
    EXPECT_EQ(av_opt_set_double(&knob, "value", 12.625, 0), 0);
    EXPECT_EQ(knob.value, 12.625);
    EXPECT_EQ(av_opt_set_double(&knob, "value", -3.5, 0), 0);
    EXPECT_EQ(knob.value, -3.5);
    // Structures passed in registers, a 64-bit result.
    EXPECT_EQ(av_rescale_q(441, AVRational {1, 44100}, AVRational {1, 10000000}), 100000);

    const char* reason = nullptr;
    EXPECT_EQ(qx::av::LoadBackEnd(&reason), S_OK);
    EXPECT_STREQ(reason, "");
}

TEST(BackEnd, MissingBackEndFailsEveryCallerForGood)
{
    const std::string missing = std::string(QX_TEST_LIB_DIR) + "/no-such-backend.so";
    ::setenv("QUENLIX_MEDIA_BACKEND", missing.c_str(), 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QxSetMediaFailure(nullptr);
        const char* reason = nullptr;
        EXPECT_EQ(qx::av::LoadBackEnd(&reason), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
        EXPECT_NE(std::string(reason).find(missing), std::string::npos) << reason;
        char kept[512] = {};
        QxGetMediaFailure(kept, sizeof kept);
        EXPECT_STREQ(kept, reason);
        EXPECT_TRUE(QxIsMediaUnavailable());
    }
    // A plain failure drops the mark.
    QxSetMediaFailure("invalid data");
    EXPECT_FALSE(QxIsMediaUnavailable());
    // A function called anyway cannot return the failure: it stops, naming itself.
    EXPECT_DEATH(
        av_malloc(16), "av_malloc needs the media libraries: cannot load the media libraries: .*no-such-backend");
}
