// quenlix rip LETTER: TRACK DEST: the conversion of "LETTER:/TrackNN.cda".
#include <cstdio>
#include <string>
#include <vector>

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
                      "  --overwrite   replace a destination that exists\n"
                      "  --json        one JSON object per line for every notification\n"
                      "  --quiet       no progress, only errors\n"
                      "\n"
                      "Exit status: as quenlix convert (see quenlix convert --help); 7 means the\n"
                      "letter is no CD drive, the disc cannot be read or has no such track, 8 that\n"
                      "the track cannot be read (a data track, a read error) or DEST not written.\n";

int RunRip(const std::vector<std::string>& args)
{
    ConvertOptions options;
    std::vector<std::string> operands;
    for (const std::string& a : args) {
        if (a == "--overwrite")
            options.bOverwrite = true;
        else if (a == "--json")
            options.nProgress = ProgressMode::Json;
        else if (a == "--quiet")
            options.nProgress = ProgressMode::Quiet;
        else if (a.size() > 1 && a[0] == '-')
            return PrintError("rip: unknown option " + a + " (see quenlix rip --help)"), kExitUsage;
        else
            operands.push_back(a);
    }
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
    // The ripper would only say that it found no table of contents.
    char root[4] = {letter, ':', '\\', '\0'};
    if (GetDriveTypeA(root) != DRIVE_CDROM) {
        PrintError("rip: " + std::string(1, letter) + ": is no CD drive (see quenlix drives; quenlix drives map "
            + std::string(1, letter) + ": IMAGE maps a disc image)");
        return kExitNoToc;
    }
    char source[32];
    std::snprintf(source, sizeof source, "%c:/Track%02d.cda", letter, std::stoi(track));
    return RunConversion(source, operands[2], options);
}

} // namespace
} // namespace quenlix

QX_COMMAND("rip", "rip a CD track (the same as convert \"d:/TrackNN.cda\" DEST)", quenlix::kUsage, quenlix::RunRip);
