// quenlix convert SRC DST | quenlix convert --to FORMAT FILE|FOLDER...
#include <string>
#include <vector>

#include "Batch.h"
#include "BatchList.h"
#include "Command.h"
#include "LineMatch.h"
#include "Processors.h"
#include "Runner.h"

namespace quenlix {
namespace {

// Printed for --help, and also the list of options that UnknownOption draws its suggestions from,
// so an option missing here is never suggested for a mistyped one. The first three exit statuses
// are those of ExitStatus; keep the table in step with what the runners return.
const char kUsage[] = "Usage: quenlix convert [OPTIONS] SRC DST\n"
                      "       quenlix convert [OPTIONS] --to FORMAT [-r] [-o DIR] FILE|FOLDER...\n"
                      "\n"
                      "Converts SRC into DST through the plug-ins, in one to three steps joined by\n"
                      "temporary files (see quenlix route SRC DST for the plan). The formats are the\n"
                      "files' extensions.\n"
                      "\n"
                      "With --to, a batch: every FILE, and every file in each FOLDER whose format the\n"
                      "enabled plug-ins convert into FORMAT (names beginning with '.' aside), is\n"
                      "converted into a file of extension FORMAT, beside it or under -o DIR. Each\n"
                      "file is converted by a process of its own, N at a time, in input order (each\n"
                      "folder's files sorted); the batch goes on past failures and ends with a summary\n"
                      "in input order. Two files that would give one destination are refused before\n"
                      "anything runs, naming both.\n"
                      "\n"
                      "Options:\n"
                      "  -y, --overwrite       replace a destination that exists (never the source)\n"
                      "  -n, --skip-existing   pass over a destination that exists (a re-run of a\n"
                      "                        batch finishes only what is missing)\n"
                      "  --json                one JSON object per line for every notification\n"
                      "  -q, --quiet           no progress: only errors and warnings about the source\n"
                      "  -v, --verbose         the media libraries' warnings too, on standard error\n"
                      "  --quality TEXT        the quality of this run only, a line of the list of\n"
                      "                        the last step's plug-in (quenlix config NAME --list)\n"
                      "                        in any spacing and letter case, or words only one\n"
                      "                        line has (\"44 128\" for \"Stereo -44kHz-128 kbps\");\n"
                      "                        the stored quality stays as it is, for other runs too\n"
                      "  -b RATE               the same by bitrate, for plug-ins whose lines name\n"
                      "                        one: 128k, 128kbps or 128000; of several such lines,\n"
                      "                        the one most like the stored quality's (its sample\n"
                      "                        rate, say)\n"
                      "  --no-tags             do not carry the source's tags to the destination\n"
                      "  --tag KEY=VALUE       set tag KEY on the destination (repeatable); an\n"
                      "                        empty VALUE removes it: --tag title=\n"
                      "  --to FORMAT           convert each FILE into FORMAT\n"
                      "  -r, --recursive       take the files of every folder below each FOLDER\n"
                      "  -o, --output DIR      write under DIR (made when missing): a FOLDER's files\n"
                      "                        keep their path below it, a FILE goes straight in\n"
                      "  -j, --jobs N          N conversions at once (default: one per processor)\n"
                      "  --shard K/N           only part K of N of the sorted list: its files number\n"
                      "                        K, K+N, K+2N, ... (from 1), for a batch spread over\n"
                      "                        machines\n"
                      "  --                    ends the options: a file named -x.mp3 is a file\n"
                      "\n"
                      "Progress of one conversion is a bar per step on a terminal, else one line per\n"
                      "10 %. A batch shows on a terminal a line per running file (step k of n, bar,\n"
                      "percent) and one for the whole (files done, percent, elapsed, time left,\n"
                      "speed as x real time), else a line per finished file; with --json every\n"
                      "event carries the file's index and source, each file ends in a result\n"
                      "and the batch in a summary with the converted, skipped and failed files.\n"
                      "\n"
                      "Ctrl-C asks the running steps to stop and waits for them, two seconds at\n"
                      "most; a second Ctrl-C abandons them at once. The last step writes a file\n"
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
                      "    0  converted (or, with -n, passed over)\n"
                      "    1  other failure (the message says why), such as a source that cannot be read\n"
                      "       or is no regular file, or a temporary folder that cannot be used\n"
                      "    2  bad arguments, or a --quality or -b that no line or several lines\n"
                      "       of the plug-in's list fit (the lines are listed; nothing is converted)\n"
                      "    3  no route: no enabled plug-ins convert these formats, or both are the same;\n"
                      "       --to: no file of the folders has a format they convert\n"
                      "    4  destination refused: it exists (no --overwrite), is a folder, is the\n"
                      "       source itself, its folder is missing or cannot be written, or a path\n"
                      "       is longer than 259 characters; --to: two files would give one\n"
                      "       destination, or -o DIR cannot be made\n"
                      "    5  a plug-in could not be loaded or did not start its conversion\n"
                      "    6  the conversion failed: a plug-in said so, reported done without writing\n"
                      "       its file, or no audio could be decoded from the source\n"
                      "    7  the disc's table of contents cannot be read\n"
                      "    8  the destination or a temporary file cannot be written (the message says\n"
                      "       why: a full disk and which, a read-only file system, no permission), or\n"
                      "       the track cannot be read\n"
                      "    9  --to: at least one file was not converted (a failure, a crash, a kill)\n"
                      "  130  stopped (Ctrl-C)\n";

// A count of jobs: a whole number from 1.
bool ParseJobs(const std::string& text, int& n)
{
    // The limit of four digits keeps std::stoi from overflowing, and the digit test keeps it from
    // throwing and refuses signs and spaces: "12" gives 12, while "+3", "1.5" and "10000" are
    // refused.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    n = std::stoi(text);
    // "0" and "0000" get this far and are refused here, which leaves 0 free to mean "not given" in
    // RunConvert.
    return n >= 1;
}

// Works in three stages: the loop reads every argument into options, request and files; then
// combinations that make no sense are refused; then the work goes to RunBatchConversion when --to
// was given, else to RunConversion, whose result becomes the exit status. A usage error returns
// before either runner is called, so bad arguments never leave a conversion half done.
int RunConvert(const std::vector<std::string>& args)
{
    ConvertOptions options;
    BatchRequest request;
    std::vector<std::string> files;
    // bBatchOnly records that an option was seen which means something only with --to. It is
    // judged after the loop, because --to may come later on the line than -r or -o.
    bool bTo = false, bBatchOnly = false, bVerbose = false;
    std::vector<std::string> passOn; // what each conversion of a batch is given too
    // 0 until -j is given; the batch then falls back to the processor count.
    int nJobs = 0;
    // An option's value: the next argument.
    auto value = [&](std::size_t& i, const std::string& what, std::string& out) {
        // On success i moves onto the value, so the loop does not read it again as an option or a
        // file. The value is taken whatever it looks like: in "-o -x" the folder is "-x". On
        // failure i stays, and the message names the option itself.
        if (i + 1 == args.size()) {
            PrintError("convert: " + args[i] + " needs " + what);
            return false;
        }
        out = args[++i];
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Bound to the option's own element, so it still names the option after value() has moved
        // i forward.
        const std::string& a = args[i];
        std::string v;
        if (a == "--overwrite" || a == "-y") {
            options.bOverwrite = true;
        } else if (a == "--skip-existing" || a == "-n") {
            options.bSkipExisting = true;
        } else if (a == "--json") {
            // Json and Quiet share one field, so the later of --json and -q on the line wins.
            options.nProgress = ProgressMode::Json;
        } else if (a == "--quiet" || a == "-q") {
            options.nProgress = ProgressMode::Quiet;
        } else if (a == "--verbose" || a == "-v") {
            bVerbose = true; // a batch's workers inherit the media log's level
        } else if (a == "--quality" || a == "-b" || a == "-b:a") {
            // --quality and -b fill the same choice, so a second one of either kind is refused,
            // not merged.
            if (options.bQuality) {
                PrintError("convert: give one --quality TEXT or -b RATE");
                return kExitUsage;
            }
            if (!value(i, a == "--quality" ? "the TEXT of a line" : "a bitrate", v))
                return kExitUsage;
            options.bQuality = true;
            // A text of only spaces and tabs names no line of a plug-in's list, so it is refused
            // here, before any plug-in is involved.
            if (a == "--quality" && v.find_first_not_of(" \t") == std::string::npos) {
                PrintError("convert: --quality needs the TEXT of a line (see quenlix config NAME --list)");
                return kExitUsage;
            }
            // Just one of text and nKbps is filled from the command line. A text is matched later
            // against the last step's plug-in, but a bitrate that does not parse is refused at
            // once.
            if (a == "--quality")
                options.quality.text = v;
            else if (!ParseBitrate(v, &options.quality.nKbps)) {
                PrintError("convert: -b takes a bitrate such as 128k, not " + v);
                return kExitUsage;
            }
            passOn.insert(passOn.end(), {a, v}); // each worker of a batch sets it in its own registry
        } else if (a == "--no-tags") {
            // Kept in options for this process and in passOn for a batch's workers, as for the
            // other quality and tag options; an option added to only one of the two would work for
            // a single file and not for a batch, or the reverse.
            options.tags.bCarry = false;
            passOn.push_back(a);
        } else if (a == "--tag") {
            std::string message;
            // The bound is tested first, so args[++i] is never read past the end. With no argument
            // left, message stays empty and the general text is printed; otherwise AddTagEdit can
            // say what was wrong.
            if (i + 1 == args.size() || !AddTagEdit(args[++i], options.tags, message)) {
                PrintError("convert: " + (message.empty() ? std::string("--tag needs KEY=VALUE") : message));
                return kExitUsage;
            }
            // i already stands on the KEY=VALUE here, so the pair handed on is the option and its
            // text, in the order a worker parses them. Repeated --tag options keep their order.
            passOn.insert(passOn.end(), {a, args[i]});
        } else if (a == "--to") {
            // Only one FORMAT is taken. A second --to is refused, since the first may already have
            // been meant for the files named before it.
            if (bTo || !value(i, "one FORMAT", request.format)) {
                PrintError("convert: --to needs one FORMAT");
                return kExitUsage;
            }
            bTo = true;
        } else if (a == "-r" || a == "--recursive") {
            request.bRecursive = bBatchOnly = true;
        } else if (a == "-o" || a == "--output") {
            if (!value(i, "a folder", request.outFolder) || request.outFolder.empty()) {
                PrintError("convert: " + a + " needs a folder");
                return kExitUsage;
            }
            // An empty folder name was refused above, so a non-empty outFolder is what tells that
            // -o was given.
            bBatchOnly = true;
        } else if (a == "-j" || a == "--jobs" || (a.rfind("-j", 0) == 0 && a.size() > 2)) {
            // The test of a[1] tells the attached form from "--jobs", which is longer than two
            // characters too but has '-' there. For "-j8" the comma expression stores "8" and
            // yields true, without consuming the next argument.
            if ((a.size() > 2 && a[1] == 'j' ? (v = a.substr(2), true) : value(i, "a number", v))
                && ParseJobs(v, nJobs)) {
                bBatchOnly = true;
                continue;
            }
            PrintError("convert: " + a + " needs a number of jobs from 1");
            return kExitUsage;
        } else if (a == "--shard") {
            if (!value(i, "K/N", v) || !ParseShard(v, request.nShard, request.nShards)) {
                PrintError("convert: --shard needs K/N with 1 <= K <= N, such as 2/4");
                return kExitUsage;
            }
            bBatchOnly = true;
        } else if (a == "--") {
            // All that follows goes in unexamined, so a later "-n" or second "--" is a file name.
            // When "--" comes last the range is empty.
            files.insert(files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            // A name with a dot is more likely a file than a slip.
            bool bFileLike = a.find('.') != std::string::npos;
            PrintError(
                UnknownOption("convert", a) + (bFileLike ? "; a file whose name begins with '-' goes after --" : ""));
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    // Checked after the loop so that the order of the two does not matter: one says to replace an
    // existing destination, the other to leave it alone.
    if (options.bOverwrite && options.bSkipExisting) {
        PrintError("convert: -y (--overwrite) and -n (--skip-existing) contradict each other");
        return kExitUsage;
    }
    // Looks at the final progress mode, so -v is refused only when quiet is what remains after the
    // whole line is read.
    if (bVerbose && options.nProgress == ProgressMode::Quiet) {
        PrintError("convert: -q and -v go not together");
        return kExitUsage;
    }
    // Has to happen before either runner starts, since the workers take over the level that is set
    // when they are started.
    if (bVerbose)
        ShowMediaWarnings();
    if (bTo) {
        std::string& format = request.format;
        // One leading dot is forgiven: ".wav" becomes "wav". Whatever dot is left is refused
        // below, so "..wav" and "tar.gz" fail, as does a name with a slash, because the format
        // becomes the extension of each destination.
        if (!format.empty() && format[0] == '.')
            format.erase(0, 1);
        if (format.empty() || format.find('/') != std::string::npos || format.find('.') != std::string::npos) {
            PrintError("convert: --to needs a format such as wav");
            return kExitUsage;
        }
        if (files.empty()) {
            PrintError("convert: --to FORMAT needs at least one FILE or FOLDER");
            return kExitUsage;
        }
        // With --to every file argument is a source; none is taken as a destination, even when
        // there are exactly two.
        request.sources = files;
        BatchOptions batch;
        // The overwrite, skip and progress choices reach the batch in this copy and are not in
        // passOn, which holds only the quality and tag arguments.
        batch.convert = options;
        batch.nJobs = nJobs > 0 ? nJobs : ProcessorCount();
        batch.passOn = passOn;
        return RunBatchConversion(request, batch);
    }
    // Reached only without --to. Refused instead of ignored, so that "-o DIR a.wav b.mp3" does not
    // write b.mp3 somewhere other than DIR.
    if (bBatchOnly) {
        PrintError("convert: -r, -o, -j and --shard are for a batch: give --to FORMAT");
        return kExitUsage;
    }
    // Exactly two names: a third is an error, not a further source, as several sources need --to.
    if (files.size() != 2) {
        PrintError("convert: needs SRC and DST (see quenlix convert --help)");
        return kExitUsage;
    }
    return RunConversion(files[0], files[1], options);
}

} // namespace
} // namespace quenlix

// Runs during static initialisation, before main() looks a command up. The arguments fill Command
// in the order of its fields: name, summary, usage, run. The macro puts the line number in its
// variable's name, so two uses in one file must stand on different lines.
QX_COMMAND("convert", "convert a file through the plug-ins (one to three steps)", quenlix::kUsage, quenlix::RunConvert);
