// quenlix tags FILE|d:/TrackNN.cda: what a conversion would carry.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "SourceTags.h"

namespace quenlix {
namespace {

// Prints the tags of one file or CD track, as lines or as one JSON object, without changing
// anything. RunTags sorts the arguments, checks that a plain file can be read, fetches the tags
// through ReadSourceTags and hands them to the formatters of SourceTags. The usage text below is
// also input to the host: it looks there for "--json" before it promises JSON errors, and treats
// an option as taking a value when one space and a capital follow it, so rewording the text can
// change how arguments are parsed.
const char kUsage[] = "Usage: quenlix tags [--json] FILE\n"
                      "       quenlix tags [--json] LETTER:/TrackNN.cda\n"
                      "\n"
                      "Shows the tags the project reads from FILE, or from track NN of the CD in\n"
                      "drive LETTER (its cue sheet's TITLE, PERFORMER, SONGWRITER, REM DATE, REM\n"
                      "GENRE, CATALOG and ISRC, or its CD-Text): what convert and rip carry to\n"
                      "the destination. A track's own texts come first, the disc's otherwise;\n"
                      "album is the disc's title and album_artist its performer.\n"
                      "\n"
                      "Names are the common ones: title, artist, album, album_artist, track,\n"
                      "tracktotal, disc, disctotal, date, genre, composer, comment, copyright,\n"
                      "isrc, catalog; others keep their own name in lower case. Pictures (cover\n"
                      "art) are listed with their type and size.\n"
                      "\n"
                      "Options:\n"
                      "  --json   one JSON object: {\"source\":...,\"tags\":{...},\"pictures\":[...]}\n"
                      "\n"
                      "Damaged tags are shown as far as they could be read, with a warning on\n"
                      "standard error.\n"
                      "\n"
                      "Exit status:\n"
                      "  0  shown (also when there are no tags)\n"
                      "  1  the file cannot be read, or the disc or its track cannot be\n"
                      "  2  bad arguments\n";

int RunTags(const std::vector<std::string>& args)
{
    bool bJson = false;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" counts as a file name, and so does everything after "--", even with a leading
        // dash; moving i to the end then stops the loop.
        if (a == "--json")
            bJson = true;
        else if (a == "--")
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()), i = args.size();
        else if (a.size() > 1 && a[0] == '-')
            return PrintError(UnknownOption("tags", a)), kExitUsage;
        else
            files.push_back(a);
    }
    if (files.size() != 1) {
        PrintError("tags: needs one FILE (see quenlix tags --help)");
        return kExitUsage;
    }
    const std::string& src = files[0];
    char letter = 0;
    int track = 0;
    struct stat st = {};
    // A CD track path skips the file checks, since its disc is read by drive letter and track
    // number.
    if (!ParseCdTrack(src, letter, track)) {
        // The second call runs only if the first succeeded, so errno belongs to the one that
        // failed.
        if (::stat(src.c_str(), &st) != 0 || ::access(src.c_str(), R_OK) != 0) {
            PrintError("tags: cannot read " + src + ": " + std::strerror(errno));
            return kExitFailure;
        }
        // Directories, pipes and devices stop here, before the tag reader opens them.
        if (!S_ISREG(st.st_mode)) {
            PrintError("tags: " + src + " is not a regular file");
            return kExitFailure;
        }
    }
    qx::tags::TagList tags;
    std::string warning, error;
    if (!ReadSourceTags(src, tags, warning, error)) {
        PrintError("tags: " + error);
        return kExitFailure;
    }
    // A warning leaves the status at kExitOk, so main adds no JSON error object to the output
    // below even though PrintError may have kept the text.
    if (!warning.empty())
        PrintError("warning: " + src + ": " + warning);
    if (bJson)
        std::printf("{\"source\":%s,\"tags\":%s,\"pictures\":%s}\n", JsonString(src).c_str(), TagJson(tags).c_str(),
            PictureJson(tags).c_str());
    else
        std::fputs(TagLines(tags).c_str(), stdout);
    return kExitOk;
}

} // namespace
} // namespace quenlix

QX_COMMAND("tags", "show the tags a conversion carries from a file or CD track", quenlix::kUsage, quenlix::RunTags);
