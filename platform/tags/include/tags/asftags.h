// Tags of ASF files (WMA), written by the layer itself.
//
// An ASF file's tags live in its header: the Content Description object
// (Title, Author, Copyright, Description) and the Extended Content
// Description object (WM/AlbumTitle, WM/AlbumArtist, WM/TrackNumber,
// WM/PartOfSet, WM/Year, WM/Genre, WM/Composer, WM/ISRC, ... and WM/Picture
// for cover art up to 64 KiB). Pictures that do not fit a descriptor go to
// the Metadata Library object of the Header Extension, which holds larger
// values. The writer rebuilds those objects, keeps every other object and
// descriptor as it was (WM/EncodingSettings and the like), fixes the sizes
// the header and the File Properties object give, and copies the data and
// index objects unchanged: a rewrite of the header, not of the media.
#pragma once

#include <string>

#include "tags/tags.h"

namespace qx::tags {

// The ASF descriptor name for a common name ("album" -> "WM/AlbumTitle"),
// "" for one the writer does not keep (tracktotal, disctotal: held in
// WM/PartOfSet's "1/2" or nowhere).
QX_TAGS_API std::string AsfName(const std::string& common);

// Writes the file at `path` with `tags` into `out` (a new file). False with
// `error` set when `path` is no ASF file or a write fails (`out` may then
// hold part of a file; the caller removes it).
QX_TAGS_API bool WriteAsfTags(const std::string& path, const TagList& tags, const std::string& out, std::string& error);

} // namespace qx::tags
