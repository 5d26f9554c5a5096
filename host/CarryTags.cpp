// The source's tags onto the destination.
#include "CarryTags.h"

#include "Command.h"
#include "PlugInCatalog.h"
#include "SourceTags.h"
#include "tags/media.h"

namespace quenlix {

qx::tags::TagList TagsToCarry(const std::string& src, const TagOptions& options)
{
    qx::tags::TagList tags;
    if (options.bCarry) {
        std::string warning, error;
        // A failed read does not stop the conversion: its error becomes the warning, and any tags
        // already gathered are kept.
        if (!ReadSourceTags(src, tags, warning, error))
            warning = error;
        if (!warning.empty())
            PrintError("warning: " + src + ": " + warning
                + (tags.Empty() ? "; converted without its tags" : "; the tags that could be read are carried"));
    }
    // Runs even when bCarry is false, so --no-tags with --tag gives a destination with just the
    // edited tags.
    ApplyTagEdits(tags, options.edits);
    return tags;
}

bool PutTags(const std::string& staged, const std::string& target, const qx::tags::TagList& tags,
    const std::string& spare, std::string& warning)
{
    // Also reached when the edits removed every tag; the staged file is then not opened at all.
    if (tags.Empty())
        return true;
    std::string error;
    if (qx::tags::WriteFileTags(staged, FormatOf(target), tags, spare, error))
        return true;
    warning = "the tags were not written into " + target + " (" + error + ")";
    return false;
}

bool AddTagEdit(const std::string& text, TagOptions& options, std::string& message)
{
    TagEdit edit;
    if (!ParseTagEdit(text, edit)) {
        message = "--tag needs KEY=VALUE (an empty VALUE removes the tag), not " + text;
        return false;
    }
    // Reached only after a full parse, so a refused text leaves options unchanged.
    options.edits.push_back(edit);
    return true;
}

} // namespace quenlix
