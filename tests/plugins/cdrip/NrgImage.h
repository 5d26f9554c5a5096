// NRG disc images made by tests: raw audio sectors followed by the image's
// chunk list and its footer, in the newer layout ("NER5": CUEX, DAOX, SINF,
// END!, 64-bit offsets) or the older one ("NERO": CUES, DAOI, SINF, END!,
// 32-bit offsets and addresses as BCD minutes/seconds/frames).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DiscImage.h"

namespace qxtest {

enum class NrgVersion { v1, v2 };

struct NrgLayout {
    NrgVersion version = NrgVersion::v2;
    // Frames stored before track 1's INDEX 01 (its pregap, blocks -150..-1
    // when 150, as burning programs write it), filled with audio of its own.
    std::uint32_t leadGap = 150;
    // Frames of INDEX 00 pregap before every track after the first; they
    // play at the end of the track before.
    std::uint32_t gap = 0;
    // Sectors of 2448 bytes: each frame followed by 96 bytes of sub-channel.
    bool subChannel = false;
};

// An audio disc image holding `tracks` (audio only); the returned image's
// tracks, starts and lead-out are what a reader must deliver.
DiscImage MakeNrg(const std::string& dir, const std::string& name, const std::vector<ImageTrack>& tracks,
    const NrgLayout& layout = {});

} // namespace qxtest
