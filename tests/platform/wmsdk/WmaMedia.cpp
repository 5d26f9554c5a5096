/*
 * Makes test audio and measures encoded files by running the ffmpeg and ffprobe commands through
 * the shell. Sources are written under the test root, and a failed command is recorded as a test
 * failure. Decoding first probes the stream's properties and then decodes to raw PCM, because the
 * channel count is needed to turn bytes into samples.
 */
#include "WmaMedia.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "TempPrefix.h"

namespace wmatest {

namespace {

// Appends by length, so zero bytes in binary PCM survive. A command that cannot start gives an
// empty string, which Decode reports as ok false.
std::string Capture(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

} // namespace

// The arguments go in unquoted so that they can carry several options; the path is quoted to stay
// one word.
std::string MakeMedia(const std::string& name, const std::string& args)
{
    std::string path = qxtest::TestRoot() + "/" + name;
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + path + "'";
    EXPECT_EQ(qxtest::Run(cmd), 0) << cmd;
    return path;
}

std::string MakeWav(const std::string& name, double seconds, int rate, int channels)
{
    return MakeMedia(name,
        "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + ":sample_rate=" + std::to_string(rate)
            + " -ac " + std::to_string(channels) + " -c:a pcm_s16le");
}

Decoded Decode(const std::string& path)
{
    Decoded d;
    std::string probe = Capture("ffprobe -v error -select_streams a:0 -show_entries "
                                "stream=codec_name,channels,sample_rate,bit_rate -of default=nw=1 '"
        + path + "' 2>/dev/null");
    std::istringstream in(probe);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            d.codec = value, d.ok = true;
        else if (key == "channels")
            d.channels = std::atoi(value.c_str());
        else if (key == "sample_rate")
            d.rate = std::atoi(value.c_str());
        else if (key == "bit_rate")
            d.bitrate = std::atoll(value.c_str());
    }
    if (!d.ok || d.channels <= 0)
        return d;
    std::string pcm
        = Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -f s16le -acodec pcm_s16le - 2>/dev/null");
    // Each sample takes 2 bytes per channel: 352800 bytes of stereo are 88200 samples per channel,
    // or two seconds at 44100 Hz.
    d.samples = static_cast<int64_t>(pcm.size() / (2 * static_cast<size_t>(d.channels)));
    return d;
}

int FrameSamples(int rate) { return rate <= 16000 ? 512 : rate <= 22050 ? 1024 : 2048; }

} // namespace wmatest
