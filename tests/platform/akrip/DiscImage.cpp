/*
 * Builds the disc images the tests read: sheets and audio files on disk, together with a DiscImage
 * holding the bytes, start addresses and lead-out a correct reader must report. The audio is
 * generated from seeds, so every run gets the same discs. Each builder walks its tracks with a
 * running block address, records the expectation as it goes and writes the files at the end or
 * along the way. The encoded form starts as a BIN image and is then converted. Failed writes
 * throw.
 */
#include "DiscImage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Media.h"
#include "TempPrefix.h"

namespace qxtest {
namespace {

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string Msf(std::uint32_t frames)
{
    char text[16];
    // A second has 75 frames and a minute 4500, so 187 frames become 00:02:37.
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return text;
}

} // namespace

std::string AudioFrames(std::uint32_t seed, std::uint32_t frames)
{
    std::string out(static_cast<std::size_t>(frames) * kFrame, '\0');
    // The multiplication spreads neighbouring seeds apart, so that tracks 1 and 2 do not begin
    // with related values.
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < out.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        out[i] = static_cast<char>(x >> 23);
    }
    return out;
}

DiscImage MakeBinCue(const std::string& dir, const std::string& cueName, const std::string& binName,
    const std::vector<ImageTrack>& tracks, int firstTrack)
{
    DiscImage image;
    image.path = dir + "/" + cueName;
    image.firstTrack = firstTrack;
    std::string bin, cue = "REM made by a test\nFILE \"" + binName + "\" BINARY\n";
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n    INDEX 01 %s\n", firstTrack + static_cast<int>(i),
            tracks[i].data ? "MODE1/2352" : "AUDIO", Msf(at).c_str());
        cue += line;
        // Seeds follow the track's position, so mixing up two tracks shows as differing bytes.
        image.tracks.push_back(AudioFrames(static_cast<std::uint32_t>(i) + 1, tracks[i].frames));
        image.starts.push_back(at);
        bin += image.tracks.back();
        at += tracks[i].frames;
    }
    image.leadOut = at;
    image.files.push_back(dir + "/" + binName);
    Write(image.files.back(), bin);
    Write(image.path, cue);
    return image;
}

DiscImage MakeMultiFileCue(const std::string& dir, const std::string& cueName, const std::vector<ImageTrack>& tracks)
{
    constexpr std::uint32_t kGap = 150;
    DiscImage image;
    image.path = dir + "/" + cueName;
    std::string cue;
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        char name[32], line[128];
        std::snprintf(name, sizeof name, "%02zu - part.bin", i + 1);
        // Gap seeds start at 101, apart from the small track seeds, so pregap audio can be told
        // from track audio. kGap has to agree with the INDEX 01 of 00:02:00 written below.
        std::string gap = i == 0 ? std::string() : AudioFrames(100 + static_cast<std::uint32_t>(i), kGap);
        std::string body = AudioFrames(static_cast<std::uint32_t>(i) + 1, tracks[i].frames);
        std::snprintf(line, sizeof line, "FILE \"%s\" BINARY\n  TRACK %02zu %s\n", name, i + 1,
            tracks[i].data ? "MODE1/2352" : "AUDIO");
        cue += line;
        if (i > 0) {
            cue += "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
            image.tracks.back() += gap; // the pregap plays at the end of the track before
            at += kGap;
        } else {
            cue += "    INDEX 01 00:00:00\n";
        }
        // Taken after the gap was added, so it is the address of INDEX 01. Tracks of 78, 61 and 40
        // frames start at 0, 228 and 439, with the lead-out at 479.
        image.starts.push_back(at);
        image.tracks.push_back(body);
        image.files.push_back(dir + "/" + name);
        Write(image.files.back(), gap + body);
        at += tracks[i].frames;
    }
    image.leadOut = at;
    Write(image.path, cue);
    return image;
}

DiscImage MakeEncodedCue(const std::string& dir, const std::string& cueName, const std::string& fileName,
    const std::string& ffmpegOptions, const std::vector<ImageTrack>& tracks)
{
    std::string pcmName = fileName + ".pcm";
    DiscImage image = MakeBinCue(dir, cueName, pcmName, tracks);
    std::string pcm = image.files[0];
    // From here the image names the encoded file, while image.tracks keeps the PCM it was made
    // from as the expected result.
    image.files[0] = dir + "/" + fileName;
    std::string args = "-f s16le -ar 44100 -ac 2 -i " + ShellQuoted(pcm) + " " + ffmpegOptions;
    if (!Ffmpeg(args, image.files[0]))
        throw std::runtime_error("cannot make " + image.files[0] + ": ffmpeg " + args);
    // Once encoded, the raw file goes, leaving only the encoded one to read from.
    std::remove(pcm.c_str());
    std::ifstream in(image.path, std::ios::binary);
    std::string cue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string from = "FILE \"" + pcmName + "\" BINARY";
    // The searched text must match the FILE line of MakeBinCue exactly; otherwise find() gives
    // npos and replace() throws. The INDEX lines stay as they are.
    cue.replace(cue.find(from), from.size(), "FILE \"" + fileName + "\" WAVE");
    Write(image.path, cue);
    return image;
}

DiscImage MakeCdrdaoToc(const std::string& dir, const std::string& tocName, const std::vector<ImageTrack>& tracks)
{
    DiscImage image;
    image.path = dir + "/" + tocName;
    std::string raw, toc = "CD_DA\n";
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].data)
            throw std::logic_error("the TOC images of the tests hold audio only");
        // All tracks share one raw file, each given as a start and a length in it, not as a start
        // and an end.
        toc += "\nTRACK AUDIO\nFILE \"audio.raw\" " + Msf(at) + " " + Msf(tracks[i].frames) + "\n";
        image.tracks.push_back(AudioFrames(static_cast<std::uint32_t>(i) + 1, tracks[i].frames));
        image.starts.push_back(at);
        raw += image.tracks.back();
        at += tracks[i].frames;
    }
    image.leadOut = at;
    image.files.push_back(dir + "/audio.raw");
    Write(image.files.back(), raw);
    Write(image.path, toc);
    return image;
}

std::string WriteSheet(const std::string& dir, const std::string& cueName, const std::string& text)
{
    // Writes only the sheet, so a test can put any text beside existing audio files and pass the
    // returned path to Map.
    Write(dir + "/" + cueName, text);
    return dir + "/" + cueName;
}

} // namespace qxtest
