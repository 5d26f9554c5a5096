// The disc images' fuzz targets open what they are given with the CD
// library's own readers, built into the target (the library's calls would
// add only a walk of the drive map to every input).
#pragma once

#include <string>

namespace qxfuzz {

// Writes the files that the seed sheets name into the working folder:
// disc.bin (10 raw sectors and a part of one), second.bin (4 sectors),
// cd.wav (3 sectors of CD audio as WAVE) and mono.wav (8-bit mono WAVE).
void WriteDiscFiles();

// Opens the image by its kind, as a drive letter mapped to it would, checks
// what every disc must satisfy (tracks numbered one after another from 1 to
// 99, never starting before the track before them, the lead-out after the
// last and within 99:59:74; a reason for every failure), and reads frames at
// both ends of every audio track. Reads may fail; they may not crash.
void ReadDisc(const std::string& image);

} // namespace qxfuzz
