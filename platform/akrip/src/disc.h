// What the library's calls see of a disc, whatever reads it: the tracks with
// their start blocks, the lead-out, and reads of audio frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::akrip {

constexpr std::uint32_t kFrameBytes = 2352;
// Blocks on a disc before logical block 0 (00:02:00).
constexpr std::uint32_t kMsfOffset = 150;

struct Track {
    int number = 0; // 1..99
    std::uint32_t start = 0; // logical block number
    std::uint8_t control = 0; // CD_CTRL_* bits
    bool IsAudio() const { return (control & 0x04) == 0; }
};

class Disc {
public:
    virtual ~Disc() = default;

    // Tracks in disc order, numbers increasing by one.
    const std::vector<Track>& Tracks() const { return m_tracks; }
    std::uint32_t LeadOut() const { return m_leadOut; }

    // Reads `frames` audio frames from logical block `lba` into `out`
    // (frames * 2352 bytes). The caller has checked that the range lies in
    // audio tracks before the lead-out. False with `error` set on failure.
    virtual bool ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error) = 0;

protected:
    std::vector<Track> m_tracks;
    std::uint32_t m_leadOut = 0;
};

// A cue sheet with its raw files. Null with `error` saying why
// ("disc.cue line 4: INDEX before TRACK").
std::unique_ptr<Disc> OpenCueSheet(const std::string& path, std::string& error);
// A CD device, a cdrdao TOC image or an NRG image, through libcdio.
std::unique_ptr<Disc> OpenCdio(const std::string& path, std::string& error);

// Opens what a drive letter is mapped to, choosing the reader by its kind.
std::unique_ptr<Disc> OpenDisc(const std::string& target, std::string& error);

} // namespace qx::akrip
