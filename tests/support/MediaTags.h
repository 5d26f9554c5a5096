// Tags as the ffmpeg command's own prober reads them: the independent
// reference for every reader and writer of tags.
#pragma once

#include <map>
#include <string>

#include "Media.h"

namespace qxtest {

// `ffprobe -show_entries format_tags` of the file, with the names in lower
// case (FLAC gives "TITLE", MP3 "title"); for Ogg and Opus, whose comments
// belong to the stream, the first audio stream's tags as well.
std::map<std::string, std::string> ProbeTags(const std::string& path);
// The number of attached pictures ffprobe finds and the bytes of the first.
int ProbePictures(const std::string& path, std::string* first = nullptr);

} // namespace qxtest
