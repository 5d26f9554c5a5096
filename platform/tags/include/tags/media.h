// Tags of media files of any format: the one place that chooses how a
// format's tags are read and written.
//
// WAV files are read and written by the layer itself (wavinfo.h), WMA/ASF
// files are written by the layer itself (asftags.h); every other format is
// read through libavformat and written by copying its streams, untouched,
// into a new file with the tags (a remux), which then takes the file's
// place. So a rip into WAV or WMA never needs the media libraries for its
// tags, and a format added later gets tags with no code of its own.
//
// Any thread; no state.
#pragma once

#include <string>

#include "tags/tags.h"

namespace qx::tags {

// The tags of the file at `path`. Never fails: a file without tags, with
// damaged ones or that cannot be read gives an empty list (or what could be
// read), and `warning` says what was wrong when something was.
QX_TAGS_API TagList ReadFileTags(const std::string& path, std::string& warning);

// What of `tags` a file of `format` (its extension, in any case: "wav",
// "wma", "mp3") can hold: the fields its writer keeps and, where it takes
// them, the pictures.
QX_TAGS_API TagList StorableTags(const std::string& format, const TagList& tags);

// Puts `tags` onto the file at `path`, a file of `format`, replacing the
// tags it had. Formats that are rewritten whole are written into `spare`
// (a free name beside `path`, in the same folder) that is then renamed over
// `path`; `spare` never remains. False with `error` set when the tags
// cannot be put there; `path` is then as it was.
QX_TAGS_API bool WriteFileTags(const std::string& path, const std::string& format, const TagList& tags,
    const std::string& spare, std::string& error);

} // namespace qx::tags
