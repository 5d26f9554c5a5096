// What the host's CD commands share: a CD letter's tracks as the ripper
// sees them, read through the CD library, and what a letter is mapped to
// when its target is gone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace quenlix {

struct TrackRow {
    int number;
    DWORD start, length; // logical blocks
    bool audio;
};

struct Disc {
    bool unit = false; // the letter is one of the CD library's units
    std::string target; // what the letter is mapped to (a device, an image)
    std::string error; // why there are no tracks
    std::vector<TrackRow> tracks;
};

// A CD letter's tracks, read through the CD library.
Disc ReadDisc(char letter);

// Reads `frames` audio frames from logical block `start` of the letter's
// disc, in order, handing each piece to `sink` (valid during the call);
// each piece gets three attempts. False with `error` set when one fails.
bool ReadAudio(char letter, DWORD start, DWORD frames, const std::function<void(const BYTE*, std::size_t)>& sink,
    std::string& error);

// Whether the letter's disc is an image file rather than a drive.
bool IsDiscImage(char letter);

// The target of a letter's entry in the drive map when it names nothing
// that exists (a disc image since moved or deleted); "" otherwise.
std::string MissingTarget(char letter);

} // namespace quenlix
