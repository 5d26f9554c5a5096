// quenlix rip LETTER: TRACK DEST: the conversion of "LETTER:/TrackNN.cda".
#include <cstdio>
#include <string>
#include <vector>

#include "CdDisc.h"
#include "Command.h"
#include "Runner.h"
#include "win32/kernel32.h"

namespace quenlix {
namespace {

const char kUsage[] = "Usage: quenlix rip [OPTIONS] LETTER: TRACK DEST\n"
                      "\n"
                      "Rips track TRACK (1 to 99) of the CD in drive LETTER into DEST, the same as\n"
                      "quenlix convert \"LETTER:/TrackNN.cda\" DEST. DEST is a WAV file, or any\n"
                      "format the plug-ins reach from WAV (a .wma goes through a temporary WAV).\n"
                      "See quenlix drives for the CD letters and their tracks.\n"
                      "\n"
                      "  quenlix drives map d: disc.cue\n"
                      "  quenlix rip d: 2 track2.wav\n"
                      "\n"
                      "Options:\n"
                      "  -y, --overwrite       replace a destination that exists\n"
                      "  -n, --skip-existing   leave a destination that exists as it is (exit 0)\n"
                      "  --json                one JSON object per line for every notification\n"
                      "  -q, --quiet           no progress: only errors and warnings about the source\n"
                      "  -v, --verbose         the media libraries' warnings too, on standard error\n"
                      "  --no-tags             do not tag DEST from the disc's sheet or CD-Text\n"
                      "  --tag KEY=VALUE       set tag KEY on DEST (repeatable); an empty VALUE\n"
                      "                        removes it\n"
                      "\n"
                      "DEST gets the track's tags from the disc's cue sheet or CD-Text (title,\n"
                      "artist, album, album_artist, track, tracktotal, date, genre, composer,\n"
                      "isrc; see quenlix tags LETTER:/TrackNN.cda). A disc without texts gives\n"
                      "the plain rip.\n"
                      "\n"
                      "Exit status: as quenlix convert (see quenlix convert --help); 3 means that\n"
                      "no enabled plug-in rips CD tracks, 7 that the letter is no CD drive (or its\n"
                      "image is missing), the disc cannot be read or has no such track, 8 that the\n"
                      "track cannot be read (a data track, no audio, a read error) or DEST not\n"
                      "written.\n";

// kExitOk when track `number` of the letter's disc holds audio, else the
// status of the failure, which is printed.
int CheckTrack(char letter, int number)
{
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    const std::string drive = std::string(1, letter) + ":";
    char root[4] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) != DRIVE_CDROM) {
        std::string gone = MissingTarget(letter);
        if (!gone.empty())
            PrintError("rip: " + drive + " is mapped to " + gone + ", which does not exist (quenlix drives map " + drive
                + " IMAGE maps it again, after quenlix drives unmap " + drive + ")");
        else
            PrintError("rip: " + drive + " is no CD drive (see quenlix drives; quenlix drives map " + drive
                + " IMAGE maps a disc image)");
        return kExitNoToc;
    }
    Disc disc = ReadDisc(letter);
    if (!disc.error.empty()) {
        PrintError("rip: the disc in " + drive + " cannot be read: " + disc.error);
        return kExitNoToc;
    }
    for (const TrackRow& t : disc.tracks) {
        if (t.number != number)
            continue;
        if (!t.audio) {
            PrintError("rip: track " + std::to_string(number) + " of " + drive + " is a data track, not audio");
            return kExitFileIo;
        }
        if (t.length == 0) {
            PrintError(
                "rip: track " + std::to_string(number) + " of " + drive + " holds no audio (it is 0 blocks long)");
            return kExitFileIo;
        }
        return kExitOk;
    }
    std::string tracks = disc.tracks.empty() ? std::string("no tracks")
        : disc.tracks.size() == 1
        ? "only track " + std::to_string(disc.tracks.front().number)
        : "tracks " + std::to_string(disc.tracks.front().number) + " to " + std::to_string(disc.tracks.back().number);
    PrintError("rip: the disc in " + drive + " has no track " + std::to_string(number) + "; it has " + tracks
        + " (see quenlix drives)");
    return kExitNoToc;
}

int RunRip(const std::vector<std::string>& args)
{
    ConvertOptions options;
    std::vector<std::string> operands;
    bool bVerbose = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string message;
        if (a == "--overwrite" || a == "-y")
            options.bOverwrite = true;
        else if (a == "--skip-existing" || a == "-n")
            options.bSkipExisting = true;
        else if (a == "--no-tags")
            options.tags.bCarry = false;
        else if (a == "--tag" && (i + 1 == args.size() || !AddTagEdit(args[++i], options.tags, message)))
            return PrintError("rip: " + (message.empty() ? std::string("--tag needs KEY=VALUE") : message)), kExitUsage;
        else if (a == "--tag")
            continue;
        else if (a == "--json")
            options.nProgress = ProgressMode::Json;
        else if (a == "--quiet" || a == "-q")
            options.nProgress = ProgressMode::Quiet;
        else if (a == "--verbose" || a == "-v")
            bVerbose = true;
        else if (a.size() > 1 && a[0] == '-')
            return PrintError(UnknownOption("rip", a)), kExitUsage;
        else
            operands.push_back(a);
    }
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
    if (operands.size() != 3) {
        PrintError("rip: needs LETTER: TRACK DEST (see quenlix rip --help)");
        return kExitUsage;
    }
    const std::string& drive = operands[0];
    const std::string& track = operands[1];
    char letter = drive.empty() ? '\0' : drive[0];
    if (drive.size() > 2 || (drive.size() == 2 && drive[1] != ':')
        || !((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) {
        PrintError("rip: " + drive + " is no drive letter (say d:)");
        return kExitUsage;
    }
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
    std::snprintf(source, sizeof source, "%c:/Track%02d.cda", letter, number);
    return RunConversion(source, operands[2], options);
}

} // namespace
} // namespace quenlix

QX_COMMAND("rip", "rip a CD track (the same as convert \"d:/TrackNN.cda\" DEST)", quenlix::kUsage, quenlix::RunRip);
