// The tags of a conversion's source, and the edits a person asks for.
//
// A CD track ("d:/Track03.cda") has the tags its disc's sheet or CD-Text
// gives it; a file those it carries. Reading never fails a conversion: a
// damaged tag gives a warning and no tags.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tags/tags.h"

namespace quenlix {

// The letter and track of "d:/Track03.cda" (any case, '/' or '\'), or
// false for a path that is no CD track.
bool ParseCdTrack(const std::string& path, char& letter, int& track);

// The source's tags. `warning` says what was wrong with them, if anything;
// `error` is set (and false returned) only for a CD track whose disc
// cannot be read.
bool ReadSourceTags(const std::string& src, qx::tags::TagList& tags, std::string& warning, std::string& error);

// One --tag KEY=VALUE: sets, or removes with an empty VALUE.
using TagEdit = std::pair<std::string, std::string>;
// "KEY=VALUE" as an edit; false for text without '=' or with an empty KEY.
bool ParseTagEdit(const std::string& text, TagEdit& edit);
void ApplyTagEdits(qx::tags::TagList& tags, const std::vector<TagEdit>& edits);

// The tags as lines "name   value" and pictures as "picture  image/png,
// 1234 bytes", for a person; "(no tags)" when there are none.
std::string TagLines(const qx::tags::TagList& tags, const std::string& indent = "");
// The fields as a JSON object {"title":"...",...}; the pictures as an
// array [{"mime":"image/png","bytes":1234,"description":""}].
std::string TagJson(const qx::tags::TagList& tags);
std::string PictureJson(const qx::tags::TagList& tags);

} // namespace quenlix
