// The CD library's addition for tags: what a disc says of one of its
// tracks, from its cue sheet (TITLE, PERFORMER, SONGWRITER at disc and
// track level, REM DATE, REM GENRE, REM COMMENT, CATALOG, ISRC) or its
// CD-Text.
//
// A track's tags are its own where it has them, the disc's otherwise
// (artist, composer, date, genre, comment); album is the disc's title,
// album_artist the disc's performer, track the track's number and
// tracktotal the number of audio tracks. A disc that says nothing of
// itself gives no tags at all, not even a track number, so that what is
// ripped from it is what it always was.
//
// Any thread; the disc is opened for the call and closed again.
#pragma once

#include <string>

#include "tags/tags.h"
#include "win32/types.h"

namespace qx::akrip {

// The tags of track `track` of the disc in CD drive `letter` ('d'). False
// with `error` set when the letter is no CD unit, its disc cannot be read
// or has no such track; true with an empty list when the disc has no
// texts.
QX_API bool ReadCdTrackTags(char letter, int track, qx::tags::TagList& tags, std::string& error);

} // namespace qx::akrip
