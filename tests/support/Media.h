// Media made at test time with the ffmpeg command, and what ffmpeg's own
// probe and decode make of a file: the independent reference that the
// layer's and the plug-ins' output is compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qxtest {

// Runs `ffmpeg -y <args> <out>`; false when it failed.
bool Ffmpeg(const std::string& args, const std::string& out);
// Runs `ffmpeg -y <args> <test root>/<name>` and returns the path; a failure
// fails the test. The same name and arguments make the file once a process.
std::string MakeMedia(const std::string& name, const std::string& args);
// A WAV of a 440 Hz sine, seconds long, at rate Hz with channels channels.
std::string MakeWav(const std::string& name, double seconds, int rate, int channels);

// ffmpeg's decode of the file's first audio stream as interleaved
// little-endian PCM of bits (16 or 32: 24-bit sources decode whole into 32);
// with channels or rate given, mixed or resampled to them.
std::string ReferencePcm(const std::string& path, int channels = 0, int rate = 0, int bits = 16);
// Whether ffmpeg decodes every audio stream of the file to its end.
bool FfmpegDecodes(const std::string& path);

// ffprobe's values of entries ("stream=sample_rate,channels") for the first
// audio stream, in ffprobe's order and joined by sep: "44100_2"; a line for
// each item where there are several (packet=...). A failed probe fails the test.
std::string ProbeAudio(const std::string& path, const std::string& entries, char sep = '_');

// What ffprobe and a full decode find in the file's first audio stream. ok
// is false when there is none.
struct Decoded {
    bool ok = false;
    std::string codec;
    int channels = 0;
    int rate = 0;
    int64_t bitrate = 0;
    int64_t samples = 0; // per channel
};
Decoded Decode(const std::string& path);

// The chunks of a RIFF/WAVE file that matter to the tests. ok: a format
// chunk came before the data chunk.
struct Wav {
    bool ok = false;
    uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, avgBytes = 0, riffSize = 0, dataSize = 0, channelMask = 0;
    std::size_t fmtOffset = 0; // of the format chunk's bytes in the file
    std::size_t dataOffset = 0; // of the data chunk's bytes in the file
    std::string data; // as much of the data chunk as the file holds
};
Wav ParseWav(const std::string& bytes);

// The samples the WMA encoder puts into one frame at this rate: the
// tolerance of a decoded WMA file's length.
inline int WmaFrameSamples(int rate) { return rate <= 16000 ? 512 : rate <= 22050 ? 1024 : 2048; }

} // namespace qxtest
