// The record of a whole-disc rip: the disc's table of contents, its freedb
// identifier, and per track where it went and the checksums that prove it,
// written as a text log, as one JSON object and as a cue sheet of the
// ripped files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NameTemplate.h"
#include "win32/types.h"

namespace quenlix {

enum class TrackOutcome {
    NotSelected,
    Data, // a data track: skipped
    Ripped,
    Failed,
    NotRun, // stopped before its turn
    Kept, // its file exists and was left as it is (--skip-existing)
};

enum class VerifyOutcome {
    NotAsked,
    Agreed, // a rip's CRC32 equals that of a read of its own
    NeverAgreed,
};

struct RippedTrack {
    int number = 0;
    DWORD start = 0, length = 0; // logical blocks
    bool bAudio = true;
    NameFields tags; // title, artist, ... as known
    std::string file; // relative to the output folder
    TrackOutcome outcome = TrackOutcome::NotSelected;
    std::string reason; // of a failure
    bool bSums = false; // the checksums below were seen
    std::uint32_t crc = 0, v1 = 0, v2 = 0;
    VerifyOutcome verify = VerifyOutcome::NotAsked;
    int nRips = 0; // rips made of the track
    std::vector<std::uint32_t> reads; // CRC32 of each verifying read (0 for one that failed)
};

struct RipRecord {
    std::string drive; // "d:"
    std::string target; // what it is mapped to
    DWORD leadOut = 0;
    std::string format; // of the files ("wav")
    bool bVerify = false;
    bool bStopped = false;
    std::vector<RippedTrack> tracks; // every track of the disc, in order
};

// The identifier freedb (and cd-discid) gives the disc: the sum of the
// digits of each track's start in seconds, mod 255, in the top byte; the
// playing time in seconds below it; the number of tracks in the low byte.
// Starts count the two seconds before logical block 0.
std::uint32_t FreedbDiscId(const RipRecord& record);

// The two disc identifiers an AccurateRip lookup needs besides the freedb
// one, over the disc's audio tracks: id1 is the sum of their starts (logical
// blocks) and the lead-out; id2 the sum of max(start, 1) times the track's
// number, plus the lead-out times (the count of audio tracks + 1); both
// mod 2^32.
struct AccurateRipDiscIds {
    std::uint32_t id1 = 0, id2 = 0;
};
AccurateRipDiscIds AccurateRipIds(const RipRecord& record);

std::string RipLogText(const RipRecord& record);
std::string RipLogJson(const RipRecord& record);
// A cue sheet naming the ripped files, relative to the output folder.
std::string RipCueSheet(const RipRecord& record);

// "1a2b3c4d"
std::string Hex32(std::uint32_t value);

} // namespace quenlix
