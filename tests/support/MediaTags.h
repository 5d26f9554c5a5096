// Tags as the ffmpeg command's own prober reads them: the independent
// reference for every reader and writer of tags.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Media.h"

namespace qxtest {

// ffmpeg options that tag a file: a title in three scripts, artist,
// album, album artist, track 3 of 12, date, genre and comment.
extern const char kTagArgs[];

// A file name and the ffmpeg codec options of one container of each kind
// people tag: MP3 with ID3v2.3 and v2.4, FLAC, Ogg, M4A, WMA, WAV, Matroska.
struct TaggedFormat {
    const char* name;
    const char* codec;
};
extern const std::vector<TaggedFormat> kTaggedSources;

// `ffprobe -show_entries format_tags` of the file, with the names in lower
// case (FLAC gives "TITLE", MP3 "title"); for Ogg and Opus, whose comments
// belong to the stream, the first audio stream's tags as well.
std::map<std::string, std::string> ProbeTags(const std::string& path);
// The number of attached pictures ffprobe finds and the bytes of the first.
int ProbePictures(const std::string& path, std::string* first = nullptr);

} // namespace qxtest
