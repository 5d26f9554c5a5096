/*
 * Builds shell command lines for ffmpeg and ffprobe, runs them through the helpers of
 * TempPrefix.h, and turns exit statuses, captured text or output files into values a test can
 * compare. Making media goes from MakeWav through MakeMedia to Ffmpeg, with a per-process table
 * that spares repeated encodes. Decode probes first and decodes only if that found a usable
 * stream. ParseWav runs no command: it walks the RIFF chunks of bytes already in memory with the
 * little-endian readers above it.
 */
#include "Media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "TempPrefix.h"

namespace qxtest {

bool Ffmpeg(const std::string& args, const std::string& out)
{
    // Only out is quoted; args goes to the shell as it stands, so that it can hold several
    // options, and a path inside it must already be quoted.
    return Run("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " " + ShellQuoted(out)) == 0;
}

std::string MakeMedia(const std::string& name, const std::string& args)
{
    static std::map<std::pair<std::string, std::string>, std::string> made;
    auto it = made.find({name, args});
    // The table alone is not enough: a test may have deleted the file, and then it is made again.
    if (it != made.end() && FileExists(it->second))
        return it->second;
    std::string path = TestRoot() + "/" + name;
    EXPECT_TRUE(Ffmpeg(args, path)) << "ffmpeg " << args << " " << path;
    made[{name, args}] = path;
    return path;
}

std::string MakeWav(const std::string& name, double seconds, int rate, int channels)
{
    return MakeMedia(name,
        "-f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + ":sample_rate=" + std::to_string(rate)
            + " -ac " + std::to_string(channels) + " -c:a pcm_s16le");
}

std::string ReferencePcm(const std::string& path, int channels, int rate, int bits)
{
    // Built up in steps: one expression trips a false overlap warning of GCC 12 at -O3.
    std::string format = "s";
    // With bits 16 this ends as "s16le", which serves as the raw format, as the end of the codec
    // name pcm_s16le and as the file suffix.
    format += std::to_string(bits);
    format += "le";
    std::string out = path + ".ref." + format;
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + ShellQuoted(path) + " -map 0:a:0";
    if (channels > 0)
        cmd += " -ac " + std::to_string(channels);
    if (rate > 0)
        cmd += " -ar " + std::to_string(rate);
    cmd += " -f " + format + " -acodec pcm_" + format + " " + ShellQuoted(out);
    EXPECT_EQ(Run(cmd), 0) << cmd;
    return ReadFile(out);
}

bool FfmpegDecodes(const std::string& path)
{
    return Run("ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuoted(path) + " -map 0:a -f null -") == 0;
}

std::string ProbeAudio(const std::string& path, const std::string& entries, char sep)
{
    const std::string cmd = "ffprobe -v error -select_streams a:0 -show_entries " + entries
        + " -of csv=p=0:s=" + std::string(1, sep) + " " + ShellQuoted(path);
    // RunCaptured catches standard error too, so it is dropped here to keep messages out of the
    // values.
    Captured c = RunCaptured(cmd + " 2>/dev/null");
    EXPECT_EQ(c.status, 0) << cmd;
    // Only the last newline goes; those between several items stay.
    if (!c.output.empty() && c.output.back() == '\n')
        c.output.pop_back();
    return c.output;
}

Decoded Decode(const std::string& path)
{
    Decoded d;
    Captured probe = RunCaptured("ffprobe -v error -select_streams a:0 -show_entries "
                                 "stream=codec_name,channels,sample_rate,bit_rate -of default=nw=1 "
        + ShellQuoted(path) + " 2>/dev/null");
    std::istringstream in(probe.output);
    std::string line;
    while (std::getline(in, line)) {
        // A value that is not a number, such as "N/A" for an unknown bit rate, becomes 0 through
        // atoi or atoll.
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
    // Also keeps the division below from dividing by zero.
    if (!d.ok || d.channels <= 0)
        return d;
    Captured pcm = RunCaptured(
        "ffmpeg -nostdin -v error -i " + ShellQuoted(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le - 2>/dev/null");
    // Two bytes a sample and channel: 176400 bytes of stereo are 44100 samples.
    d.samples = static_cast<int64_t>(pcm.output.size() / (2 * static_cast<size_t>(d.channels)));
    return d;
}

namespace {

uint32_t Le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    // Starts at the highest byte, so 10 00 00 00 in hex gives 16. The cast stops bytes from 0x80
    // up from being sign-extended.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

uint16_t Le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

} // namespace

Wav ParseWav(const std::string& b)
{
    const uint16_t kExtensible = 0xFFFE;
    Wav w;
    // 44 is the RIFF header (12), a format chunk of 16 bytes with its header (24) and a data
    // header (8).
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return w;
    w.riffSize = Le32(b, 4);
    size_t at = 12;
    bool fmt = false;
    while (at + 8 <= b.size()) {
        std::string id = b.substr(at, 4);
        uint32_t len = Le32(b, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            w.fmtOffset = body;
            w.tag = Le16(b, body);
            w.channels = Le16(b, body + 2);
            w.rate = Le32(b, body + 4);
            w.avgBytes = Le32(b, body + 8);
            w.blockAlign = Le16(b, body + 12);
            w.bits = Le16(b, body + 14);
            if (w.tag == kExtensible && len >= 40)
                w.channelMask = Le32(b, body + 20);
            fmt = true;
        } else if (id == "data") {
            w.dataSize = len;
            w.dataOffset = body;
            // The stated length may exceed what the file holds, so the copy is cut to the bytes
            // present while dataSize keeps the stated one.
            w.data = b.substr(body, std::min<size_t>(len, b.size() - body));
            w.ok = fmt;
            return w;
        }
        // Chunks are padded to even length: one of 5 bytes with its body at 20 puts the next
        // header at 26.
        at = body + len + (len & 1);
    }
    return w;
}

} // namespace qxtest
