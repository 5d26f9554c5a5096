// Disc images made by tests: cue sheets with their bin files and cdrdao TOC
// images, holding deterministic audio whose every frame differs, so that a
// frame read from the wrong place cannot pass for the right one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

constexpr std::uint32_t kFrame = 2352;

// `frames` frames of audio bytes that depend on the seed and on the position.
std::string AudioFrames(std::uint32_t seed, std::uint32_t frames);

struct ImageTrack {
    std::uint32_t frames;
    bool data = false; // a MODE1/2352 data track
};

struct DiscImage {
    std::string path; // the .cue or .toc to map to a letter
    std::vector<std::string> files; // the files the sheet names, in order
    std::vector<std::string> tracks; // each track's bytes as a reader must deliver them
    std::vector<std::uint32_t> starts; // logical block of each track
    std::uint32_t leadOut = 0;
    int firstTrack = 1;
};

// One bin of another name than the cue, holding every track.
DiscImage MakeBinCue(const std::string& dir, const std::string& cueName, const std::string& binName,
    const std::vector<ImageTrack>& tracks, int firstTrack = 1);
// One FILE per track; every file but the first begins with a 2-second
// INDEX 00 pregap, which belongs to the track before it.
DiscImage MakeMultiFileCue(const std::string& dir, const std::string& cueName, const std::vector<ImageTrack>& tracks);
// One image file that the ffmpeg command encodes from the tracks' audio with
// `ffmpegOptions` ("-c:a flac"), named by the sheet's one FILE line as WAVE,
// as ripping programs write it. Throws when ffmpeg fails.
DiscImage MakeEncodedCue(const std::string& dir, const std::string& cueName, const std::string& fileName,
    const std::string& ffmpegOptions, const std::vector<ImageTrack>& tracks);
// A cdrdao TOC image over one raw file (audio tracks only).
DiscImage MakeCdrdaoToc(const std::string& dir, const std::string& tocName, const std::vector<ImageTrack>& tracks);

// A cue sheet with the given text, for sheets a test writes itself; returns
// its path.
std::string WriteSheet(const std::string& dir, const std::string& cueName, const std::string& text);

} // namespace qxtest
