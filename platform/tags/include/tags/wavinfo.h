// RIFF INFO tags of WAV files, read and written by the layer itself, so that
// a rip into WAV needs no media library.
//
// A WAV file's tags are a "LIST" chunk of type "INFO" whose subchunks are
// four-letter fields (INAM title, IART artist, IPRD album, ITRK track,
// ICRD date, IGNR genre, ICMT comment, ICOP copyright, and a few more).
// Values are NUL-terminated text; they are written in UTF-8 and read as
// UTF-8 when they are well-formed, else as Latin-1, which older programs
// wrote; of two lists, the later one's fields win, as other readers take
// them. The writer appends the chunk after the last chunk and fixes the
// RIFF size, leaving every byte before it as it was; an INFO list already at
// the end of the file is replaced.
#pragma once

#include <string>

#include "tags/tags.h"

namespace qx::tags {

// The INFO fields of the WAV file at `path`. A file that is no WAV, or
// whose chunks lie about their sizes, gives what could be read and sets
// `warning`; an unreadable file sets `warning` too. Never throws.
QX_TAGS_API TagList ReadWavInfo(const std::string& path, std::string& warning);

// Puts `tags` onto the WAV file at `path` as its INFO list (fields it has
// no INFO name for are dropped; no pictures). False with `error` set when
// the file is no RIFF/WAVE file, would grow past 4 GiB, or cannot be
// written; it is then left as it was or, after a failed write, without
// the new list.
QX_TAGS_API bool WriteWavInfo(const std::string& path, const TagList& tags, std::string& error);

// Whether the file begins as a RIFF/WAVE file.
QX_TAGS_API bool IsWavFile(const std::string& path);

} // namespace qx::tags
