// Tags carried through a conversion by the host, beside the route.
//
// The plug-ins know nothing of tags: the host reads the source's tags
// before the first step, applies the person's --tag edits, and puts them on
// the staged destination after the last step, before its final rename. So
// a route of any length keeps them, a plug-in written by someone else works
// as it always did, and a source without tags gives the destination the
// plug-ins wrote, byte for byte. A tag never fails a conversion: what goes
// wrong with one is a warning.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tags/tags.h"

namespace quenlix {

struct TagOptions {
    bool bCarry = true; // false: --no-tags
    std::vector<std::pair<std::string, std::string>> edits; // --tag KEY=VALUE, in order
};

// The tags that should reach the destination: the source's (unless
// bCarry is false) with the edits applied. Warnings are printed.
qx::tags::TagList TagsToCarry(const std::string& src, const TagOptions& options);

// Puts the tags on the staged file of the destination `target` (whose
// extension names the format). `spare` is a free name beside it for a
// rewrite. False, with `warning` set, when they could not be put there;
// the file is then as the plug-in wrote it.
bool PutTags(const std::string& staged, const std::string& target, const qx::tags::TagList& tags,
    const std::string& spare, std::string& warning);

// Parses one "--tag" value into options; false (and a message) for text
// that is no KEY=VALUE.
bool AddTagEdit(const std::string& text, TagOptions& options, std::string& message);

} // namespace quenlix
