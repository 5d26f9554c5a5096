// quenlix rip LETTER: [TRACKS]: the disc's audio tracks into named files
// with a rip log; quenlix rip LETTER: TRACK DEST: one track, the conversion
// of "LETTER:/TrackNN.cda".
#include <cstdio>
#include <string>
#include <vector>

#include "CdDisc.h"
#include "Command.h"
#include "DiscRip.h"
#include "Runner.h"

namespace quenlix {
namespace {

// RunRip parses these options by hand and nothing ties the two together, so an option added or
// renamed there has to be changed in this text too. The same goes for the exit statuses at the
// end, which the code returns as kExit constants.
const char kUsage[] = "Usage: quenlix rip [OPTIONS] LETTER: [TRACKS]\n"
                      "       quenlix rip [OPTIONS] LETTER: TRACK DEST\n"
                      "\n"
                      "The first form rips every audio track of the CD in drive LETTER (or the\n"
                      "TRACKS listed, such as 2-5,7) into files named by a template, each through\n"
                      "the plug-ins as quenlix convert would, and writes beside them a log of the\n"
                      "rip (rip.log) and a cue sheet of the ripped files (rip.cue). Data tracks are\n"
                      "skipped with a note. The second form rips track TRACK (1 to 99) into DEST,\n"
                      "the same as quenlix convert \"LETTER:/TrackNN.cda\" DEST. See quenlix drives\n"
                      "for the CD letters and their tracks.\n"
                      "\n"
                      "  quenlix drives map d: disc.cue\n"
                      "  quenlix rip d: -o out --to wma\n"
                      "  quenlix rip d: 2-5,7 --name '{album_artist}/{album}/{track:02} - {title}'\n"
                      "  quenlix rip d: 2 track2.wav\n"
                      "\n"
                      "Options:\n"
                      "  -o, --output DIR      the folder of the files, the log and the cue sheet\n"
                      "                        (made if missing; default the current folder)\n"
                      "  --to FORMAT           the files' format (default wav): any format the\n"
                      "                        plug-ins reach from WAV\n"
                      "  --name TEMPLATE       the files' names, without the extension; a / makes\n"
                      "                        folders. Fields: {track} (as {track:02}, two digits),\n"
                      "                        {title}, {artist}, {album}, {album_artist}, {disc},\n"
                      "                        from the tracks' tags. Default {track:02} - {title}\n"
                      "                        when titles are known, else Track{track:02}.\n"
                      "                        Characters no file name may hold (/ \\ : * ? \" < > |\n"
                      "                        and control characters) become _\n"
                      "  --verify              read every track a second time and compare the CRC32\n"
                      "                        of the reads; a track that differs is ripped again,\n"
                      "                        up to 3 reads and 3 rips, until a rip agrees with a\n"
                      "                        read\n"
                      "  -y, --overwrite       replace files that exist\n"
                      "  -n, --skip-existing   leave files that exist as they are (exit 0); the\n"
                      "                        whole-disc form does not rip their tracks again\n"
                      "  --json                one JSON object per line for every notification; the\n"
                      "                        log is also written as one object (rip.json) and\n"
                      "                        printed last\n"
                      "  -q, --quiet           no progress: only errors and warnings about the source\n"
                      "  -v, --verbose         the media libraries' warnings too, on standard error\n"
                      "  --no-tags             do not tag the files from the disc's sheet or CD-Text\n"
                      "  --tag KEY=VALUE       set tag KEY on every file (repeatable); an empty VALUE\n"
                      "                        removes it\n"
                      "\n"
                      "The files get the track's tags from the disc's cue sheet or CD-Text (title,\n"
                      "artist, album, album_artist, track, tracktotal, date, genre, composer,\n"
                      "isrc; see quenlix tags LETTER:/TrackNN.cda). A disc without texts gives\n"
                      "the plain rip.\n"
                      "\n"
                      "The log names the drive and what it is mapped to, the table of contents,\n"
                      "the freedb disc id and the AccurateRip disc ids (id1 id2 freedb, as a\n"
                      "lookup takes them), and for each track its file, start and length (blocks\n"
                      "of 2352 bytes, 75 a second), the CRC32 of its audio and its AccurateRip v1\n"
                      "and v2 checksums (the first track's first 2939 and the last audio track's\n"
                      "last 2940 samples not counted), and with --verify the CRC32 of each read.\n"
                      "Two tracks that would get one name, a bad TRACKS list, a track the disc\n"
                      "lacks, a disc that cannot be read or a folder that cannot be made stop the\n"
                      "rip before anything runs.\n"
                      "\n"
                      "Exit status: as quenlix convert (see quenlix convert --help); 3 means that\n"
                      "no enabled plug-in rips CD tracks, 7 that the letter is no CD drive (or its\n"
                      "image is missing), the disc cannot be read or has no such track, 8 that the\n"
                      "track cannot be read (a data track, no audio, a read error) or DEST not\n"
                      "written. For the first form: 4 also when two tracks would get one name or a\n"
                      "file exists, 9 when a track was not ripped (the others were), 10 when every\n"
                      "track was ripped but the reads of one never agreed (--verify).\n";

// kExitOk when track `number` of the letter's disc holds audio, else the
// status of the failure, which is printed.
int CheckTrack(char letter, int number)
{
    Disc disc;
    // A status from CheckDisc is handed on without a further message here, while each failure
    // found below prints its own.
    int status = CheckDisc(letter, disc);
    if (status != kExitOk)
        return status;
    const std::string drive = std::string(1, letter) + ":";
    // The track is looked up by its number, not by its place in the list, so a disc whose first
    // track is not number 1 works too. A match always returns from inside the loop; the code after
    // it runs only when no track has that number.
    for (const TrackRow& t : disc.tracks) {
        if (t.number != number)
            continue;
        // The kind is tested before the length, so a data track of 0 blocks is reported as data.
        if (!t.audio) {
            PrintError("rip: track " + std::to_string(number) + " of " + drive + " is a data track, not audio");
            return kExitFileIo;
        }
        // An empty track shares kExitFileIo with a data track, while a missing one gives
        // kExitNoToc: a script can tell a track that is there but unusable from one that is not
        // there.
        if (t.length == 0) {
            PrintError(
                "rip: track " + std::to_string(number) + " of " + drive + " holds no audio (it is 0 blocks long)");
            return kExitFileIo;
        }
        return kExitOk;
    }
    // No tracks gives "no tracks", a single one "only track 1", twelve "tracks 1 to 12". The
    // emptiness test has to come first, because front() and back() are undefined on an empty
    // vector.
    std::string tracks = disc.tracks.empty() ? std::string("no tracks")
        : disc.tracks.size() == 1
        ? "only track " + std::to_string(disc.tracks.front().number)
        : "tracks " + std::to_string(disc.tracks.front().number) + " to " + std::to_string(disc.tracks.back().number);
    PrintError("rip: the disc in " + drive + " has no track " + std::to_string(number) + "; it has " + tracks
        + " (see quenlix drives)");
    return kExitNoToc;
}

// Options and operands are gathered in one pass, so they may be mixed in any order; the number of
// operands then picks the form. One or two go to RunDiscRip, three to CheckTrack and
// RunConversion. Mistakes in the command line found here return kExitUsage before either form
// looks at the disc.
int RunRip(const std::vector<std::string>& args)
{
    DiscRipOptions disc;
    // A reference into disc, not a copy: flags parsed once serve both forms, as RunDiscRip gets
    // them inside disc and RunConversion gets this part alone.
    ConvertOptions& options = disc.convert;
    std::vector<std::string> operands;
    std::vector<std::string> discOnly; // options of the first form
    bool bVerbose = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the current option as its value, even if it starts with a dash,
        // and notes the option as one of the whole-disc form. False means that the message is
        // already printed and the caller has only to return.
        auto value = [&](std::string& into) {
            if (i + 1 == args.size()) {
                PrintError("rip: " + a + " needs a value (see quenlix rip --help)");
                return false;
            }
            // Moving i here makes the loop skip the value. The name a was bound to its argument
            // before the move, so the next line still records the option and not its value.
            into = args[++i];
            discOnly.push_back(a);
            return true;
        };
        std::string message;
        if (a == "--overwrite" || a == "-y") {
            options.bOverwrite = true;
        } else if (a == "--skip-existing" || a == "-n") {
            options.bSkipExisting = true;
        } else if (a == "--no-tags") {
            options.tags.bCarry = false;
        } else if (a == "--tag") {
            // With nothing after --tag, AddTagEdit is not called and message stays empty, which
            // selects the general text; otherwise a message it sets is shown. The comma operator
            // prints first and then makes kExitUsage the returned value.
            if (i + 1 == args.size() || !AddTagEdit(args[++i], options.tags, message))
                return PrintError("rip: " + (message.empty() ? std::string("--tag needs KEY=VALUE") : message)),
                       kExitUsage;
        } else if (a == "--json") {
            // --json and --quiet write the same field, so the later one wins: "-q --json" ends as
            // Json, "--json -q" as Quiet.
            options.nProgress = ProgressMode::Json;
        } else if (a == "--quiet" || a == "-q") {
            options.nProgress = ProgressMode::Quiet;
        } else if (a == "--verbose" || a == "-v") {
            // Kept apart from nProgress so that -v can be combined with --json, and so that its
            // clash with -q is found below whichever comes first.
            bVerbose = true;
        } else if (a == "--verify") {
            disc.bVerify = true;
            // This option takes no value and so does not pass through the lambda that fills
            // discOnly. Without this line the form with DEST would accept --verify and ignore it.
            discOnly.push_back(a);
        } else if (a == "-o" || a == "--output") {
            if (!value(disc.folder))
                return kExitUsage;
        } else if (a == "--to") {
            if (!value(disc.format))
                return kExitUsage;
        } else if (a == "--name") {
            if (!value(disc.nameTemplate))
                return kExitUsage;
        } else if (a == "--") {
            // Everything after "--" is an operand, which lets DEST start with a dash. If "--" is
            // the last argument, the range is empty and nothing is added.
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short for this branch and becomes an operand.
            return PrintError(UnknownOption("rip", a)), kExitUsage;
        } else {
            operands.push_back(a);
        }
    }
    // Tested after the loop, so the order of the two options does not matter.
    if (options.bOverwrite && options.bSkipExisting) {
        PrintError("rip: -y (--overwrite) and -n (--skip-existing) contradict each other");
        return kExitUsage;
    }
    if (bVerbose && options.nProgress == ProgressMode::Quiet) {
        PrintError("rip: -q and -v go not together");
        return kExitUsage;
    }
    if (bVerbose)
        ShowMediaWarnings();
    // The lower bound also protects the read of operands[0] just below.
    if (operands.empty() || operands.size() > 3) {
        PrintError("rip: needs LETTER: [TRACKS] or LETTER: TRACK DEST (see quenlix rip --help)");
        return kExitUsage;
    }
    const std::string& drive = operands[0];
    char letter = drive.empty() ? '\0' : drive[0];
    // "d" and "d:" pass here; "d:/", "dx" and "5:" do not, nor does an empty operand, whose letter
    // was set to '\0'.
    if (drive.size() > 2 || (drive.size() == 2 && drive[1] != ':')
        || !((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
        PrintError("rip: " + drive + " is no drive letter (say d:)");
        return kExitUsage;
    }
    // Both cases of a letter lead to one path: "D:" with track 2 becomes "d:/Track02.cda".
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    // A second operand alone is a track list: "rip d: 2" rips track 2 into a file named by the
    // template, and only a third operand makes it the form with DEST.
    if (operands.size() < 3) {
        // A bare letter stays the slip it was before there was this form.
        if (drive.size() != 2) {
            PrintError("rip: " + drive + " is no drive letter (say " + drive + ":)");
            return kExitUsage;
        }
        // One leading dot is dropped, so ".wma" works as "wma". A bare "." becomes empty and is
        // refused by the next test.
        if (!disc.format.empty() && disc.format[0] == '.')
            disc.format.erase(0, 1);
        if (disc.format.empty() || disc.format.find('/') != std::string::npos) {
            PrintError("rip: --to needs a format such as wav");
            return kExitUsage;
        }
        // Catches an empty argument after -o, which the lambda accepts as a value.
        if (disc.folder.empty()) {
            PrintError("rip: -o needs a folder");
            return kExitUsage;
        }
        // Without a second operand the selection keeps its default. The list is not checked here
        // but passed on as typed.
        if (operands.size() == 2)
            disc.selection = operands[1];
        return RunDiscRip(letter, disc);
    }
    // RunConversion receives only options, so a folder, format, template or --verify would be lost
    // without a word in this form. The message names the first such option given.
    if (!discOnly.empty()) {
        PrintError(
            "rip: " + discOnly.front() + " is for whole-disc rips (quenlix rip LETTER: [TRACKS]), not with DEST");
        return kExitUsage;
    }
    const std::string& track = operands[1];
    // The order of the tests matters: std::stoi throws on text without digits, so length and
    // characters are checked before it runs. "7", "07" and "99" pass; "0", "00", "100" and "+7"
    // fail.
    if (track.empty() || track.size() > 2 || track.find_first_not_of("0123456789") != std::string::npos
        || std::stoi(track) < 1) {
        PrintError("rip: the track is a number from 1 to 99, not " + track);
        return kExitUsage;
    }
    // The ripper would only say that it found no table of contents, so
    // what the host can see of the disc is said before it runs.
    int number = std::stoi(track);
    int status = CheckTrack(letter, number);
    if (status != kExitOk)
        return status;
    char source[32];
    // The number is padded to two digits, so 7 gives "d:/Track07.cda". With the track limited to
    // 99 that is 14 characters and the terminator, well within the buffer.
    std::snprintf(source, sizeof source, "%c:/Track%02d.cda", letter, number);
    return RunConversion(source, operands[2], options);
}

} // namespace
} // namespace quenlix

// This stands outside the namespaces, so the names are qualified. Although both live in the
// unnamed namespace, quenlix:: finds them, but only within this source file.
QX_COMMAND("rip", "rip a CD's audio tracks, with a log of checksums, or one track into a file", quenlix::kUsage,
    quenlix::RunRip);
