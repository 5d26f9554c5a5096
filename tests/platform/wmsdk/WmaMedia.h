// Media for the WMA tests: sources made with the ffmpeg command, and what
// ffmpeg's own probe and decode make of an encoded file.
#pragma once

#include <cstdint>
#include <string>

namespace wmatest {

// Runs `ffmpeg -y <args> <test root>/<name>`; returns the path.
std::string MakeMedia(const std::string& name, const std::string& args);

// A WAV of a sine: seconds long, at rate Hz with channels channels.
std::string MakeWav(const std::string& name, double seconds, int rate, int channels);

// What ffmpeg sees in the file's first audio stream. ok is false when
// ffprobe finds none.
struct Decoded {
    bool ok = false;
    std::string codec;
    int channels = 0;
    int rate = 0;
    int64_t bitrate = 0;
    int64_t samples = 0; // per channel, from ffmpeg's full decode
};
Decoded Decode(const std::string& path);

// The samples the WMA encoder puts into one frame at this rate: the
// tolerance of a decoded length.
int FrameSamples(int rate);

} // namespace wmatest
