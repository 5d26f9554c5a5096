/*
 * Sets FFmpeg's process-wide log level from the MEDIA_LOG product variable, once per process.
 */
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ffmpeg/support.h"
#include "win32/platform.h"

namespace qx::av {

void SetUpMediaLog()
{
    // Concurrent callers wait here until the level is set; later changes to the variable go
    // unnoticed.
    static std::once_flag once;
    std::call_once(once, [] {
        static const struct {
            const char* name;
            int level;
        } kLevels[] = {{"error", AV_LOG_ERROR}, {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
            {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
        // Stays in force when the variable is unset or matches no name exactly: "Info" logs
        // nothing.
        int level = AV_LOG_QUIET;
        if (const char* wanted = QxGetProductVariable("MEDIA_LOG")) {
            for (const auto& l : kLevels) {
                if (std::strcmp(wanted, l.name) == 0)
                    level = l.level;
            }
        }
        av_log_set_level(level);
    });
}

} // namespace qx::av
