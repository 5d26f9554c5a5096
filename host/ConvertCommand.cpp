// quenlix convert SRC DST | quenlix convert --to FORMAT FILE...
#include <string>
#include <vector>

#include "Command.h"
#include "Runner.h"

namespace quenlix {
namespace {

const char kUsage[] = "Usage: quenlix convert [OPTIONS] SRC DST\n"
                      "       quenlix convert [OPTIONS] --to FORMAT FILE...\n"
                      "\n"
                      "Converts SRC into DST through the plug-ins, in one to three steps joined by\n"
                      "temporary files (see quenlix route SRC DST for the plan). The formats are the\n"
                      "files' extensions. With --to, every FILE is converted into the same folder\n"
                      "with the extension FORMAT, one after another, going on past failures.\n"
                      "\n"
                      "Options:\n"
                      "  --overwrite   replace a destination that exists (never the source itself)\n"
                      "  --json        one JSON object per line for every notification\n"
                      "  --quiet       no progress, only errors\n"
                      "  --to FORMAT   convert each FILE into FORMAT\n"
                      "  --no-tags     do not carry the source's tags to the destination\n"
                      "  --tag KEY=VALUE\n"
                      "                set tag KEY on the destination (repeatable); an empty\n"
                      "                VALUE removes it: --tag title=\n"
                      "\n"
                      "Progress is a bar per step on a terminal, else one line per 10 %. Ctrl-C\n"
                      "asks the running step to stop and waits for it, two seconds at most; a\n"
                      "second Ctrl-C abandons the conversion at once. The last step writes a file\n"
                      "beside DST (.DST.quenlix-PID-XXXXXX.EXT) that becomes DST only once it is\n"
                      "complete, so a failed, stopped or killed conversion never leaves part of a\n"
                      "file under that name, and a DST that existed (--overwrite) stays as it was.\n"
                      "Temporary files are always removed; what a killed run left behind is\n"
                      "removed by the next conversion.\n"
                      "\n"
                      "Tags (title, artist, album, album_artist, track, disc, date, genre,\n"
                      "composer, comment, copyright, isrc, cover art) go from SRC to DST through\n"
                      "every route: quenlix tags SRC shows them, quenlix route SRC DST which of\n"
                      "them DST can hold. WAV keeps them in a RIFF INFO list (title, artist,\n"
                      "album, track, date, genre, comment, copyright), WMA in its header\n"
                      "(WM/AlbumTitle, WM/TrackNumber, ..., WM/Picture), other formats as their\n"
                      "muxer writes them. A tag that cannot be read or written is a warning,\n"
                      "never a failure.\n"
                      "\n"
                      "Exit status:\n"
                      "    0  converted\n"
                      "    1  other failure (the message says why), such as a source that cannot be read\n"
                      "       or is no regular file, or a temporary folder that cannot be used\n"
                      "    2  bad arguments\n"
                      "    3  no route: no enabled plug-ins convert these formats, or both are the same\n"
                      "    4  destination refused: it exists (no --overwrite), is a folder, is the\n"
                      "       source itself, its folder is missing or cannot be written, or a path\n"
                      "       is longer than 259 characters\n"
                      "    5  a plug-in could not be loaded or did not start its conversion\n"
                      "    6  the conversion failed: a plug-in said so, reported done without writing\n"
                      "       its file, or no audio could be decoded from the source\n"
                      "    7  the disc's table of contents cannot be read\n"
                      "    8  the destination or a temporary file cannot be written (the message says\n"
                      "       why: a full disk and which, a read-only file system, no permission), or\n"
                      "       the track cannot be read\n"
                      "    9  --to: at least one file was not converted\n"
                      "  130  stopped (Ctrl-C)\n";

int RunConvert(const std::vector<std::string>& args)
{
    ConvertOptions options;
    std::vector<std::string> files;
    std::string format;
    bool bTo = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--overwrite") {
            options.bOverwrite = true;
        } else if (a == "--json") {
            options.nProgress = ProgressMode::Json;
        } else if (a == "--quiet") {
            options.nProgress = ProgressMode::Quiet;
        } else if (a == "--no-tags") {
            options.tags.bCarry = false;
        } else if (a == "--tag") {
            std::string message;
            if (i + 1 == args.size() || !AddTagEdit(args[++i], options.tags, message)) {
                PrintError("convert: " + (message.empty() ? std::string("--tag needs KEY=VALUE") : message));
                return kExitUsage;
            }
        } else if (a == "--to") {
            if (i + 1 == args.size() || bTo) {
                PrintError("convert: --to needs one FORMAT");
                return kExitUsage;
            }
            bTo = true;
            format = args[++i];
        } else if (a == "--") {
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            PrintError(UnknownOption("convert", a));
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (bTo) {
        if (format.empty() || format == "." || format.find('/') != std::string::npos) {
            PrintError("convert: --to needs a format such as wav");
            return kExitUsage;
        }
        if (files.empty()) {
            PrintError("convert: --to FORMAT needs at least one FILE");
            return kExitUsage;
        }
        return RunBatchConversion(files, format, options);
    }
    if (files.size() != 2) {
        PrintError("convert: needs SRC and DST (see quenlix convert --help)");
        return kExitUsage;
    }
    return RunConversion(files[0], files[1], options);
}

} // namespace
} // namespace quenlix

QX_COMMAND("convert", "convert a file through the plug-ins (one to three steps)", quenlix::kUsage, quenlix::RunConvert);
