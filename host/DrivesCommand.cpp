// quenlix drives [--json] | quenlix drives map LETTER: PATH | quenlix drives unmap LETTER:
//
// The drive map is the platform's: one symbolic link per letter in the
// prefix's drives/ folder. A CD letter's tracks come from the CD library,
// the same way the ripper reads them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CdDisc.h"
#include "Command.h"
#include "Json.h"
#include "akrip/akrip.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace quenlix {
namespace {

// The type words here must match TypeName, and the JSON keys those that List writes out by hand;
// neither is checked by the compiler.
const char kUsage[] = "Usage: quenlix drives [--json]\n"
                      "       quenlix drives map LETTER: PATH\n"
                      "       quenlix drives unmap LETTER:\n"
                      "\n"
                      "Lists the drive letters, or edits the drive map. A letter maps to a folder\n"
                      "(a fixed disk), a CD device such as /dev/sr0, or a disc image: a cue sheet\n"
                      "(.cue), a cdrdao TOC image (.toc) or an NRG image (.nrg). Without a c: entry,\n"
                      "c: is /; without any CD entry, the CD devices /dev/sr* get the letters from\n"
                      "d: on. For a CD letter the list shows its tracks: start block, length in\n"
                      "blocks and as mm:ss.ff (75 blocks a second), and audio or data.\n"
                      "\n"
                      "The CD letters from c: to z: are the CD units, at most eight, in letter\n"
                      "order; a: and b: cannot hold a CD.\n"
                      "\n"
                      "  quenlix drives map d: disc.cue\n"
                      "  quenlix rip d: 2 track2.wav\n"
                      "\n"
                      "Options:\n"
                      "  --json   one JSON object {\"drives\":[...]} with an object per letter:\n"
                      "             letter  \"d:\"\n"
                      "             type    folder, cd, removable, remote, ramdisk, missing (mapped\n"
                      "                     to something that is no longer there) or unknown\n"
                      "             target  what the letter maps to (folder, device or image)\n"
                      "           and for a cd letter:\n"
                      "             unit    true when the letter is one of the CD library's units,\n"
                      "                     so that rip can read it; false for a CD letter past the\n"
                      "                     eighth or below c:\n"
                      "             error   why its disc cannot be read (then no tracks), or\n"
                      "             tracks  one object per track: number, start (first block),\n"
                      "                     length (in blocks of 1/75 s), time (the length as\n"
                      "                     mm:ss.ff) and kind (audio or data)\n"
                      "\n"
                      "Exit status: 0 done, 1 failure (the message says why), 2 bad arguments.\n";

// These words appear both in the text list and as "type" in the JSON, so changing one breaks
// scripts that read it.
const char* TypeName(UINT type)
{
    switch (type) {
    case DRIVE_FIXED:
        return "folder";
    case DRIVE_CDROM:
        return "cd";
    case DRIVE_REMOVABLE:
        return "removable";
    case DRIVE_REMOTE:
        return "remote";
    case DRIVE_RAMDISK:
        return "ramdisk";
    case DRIVE_NO_ROOT_DIR:
        return "missing"; // mapped to something that is not there
    default:
        return "unknown";
    }
}

// "d:", "D:" or "d" -> 'd'.
std::optional<char> ParseLetter(const std::string& text)
{
    // One character, or two when the second is a colon. "d:x", "dd" and an empty text are refused
    // before the letter is looked at.
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
        return std::nullopt;
    char c = text[0];
    // Plain ASCII ranges, so the result is 'a' to 'z' in whatever locale. Map relies on this when
    // it compares the letter with 'c'.
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z')
        return std::nullopt;
    return c;
}

// 78 blocks -> "00:01.03" (minutes, seconds and blocks of 1/75 s).
std::string Msf(DWORD blocks)
{
    char text[32];
    // A minute is 60 * 75 = 4500 blocks. For 10000 blocks: 10000 / 4500 = 2, 10000 / 75 = 133 and
    // 133 % 60 = 13, 10000 % 75 = 25, so "02:13.25". Minutes are not turned into hours and may
    // take more than two digits.
    std::snprintf(text, sizeof text, "%02u:%02u.%02u", blocks / 4500, blocks / 75 % 60, blocks % 75);
    return text;
}

// For an entry whose target is gone, type is DRIVE_NO_ROOT_DIR and target is the lost path.
struct Drive {
    char letter;
    UINT type;
    std::string target;
};

// Every letter the map gives a root, and the entries whose target is gone.
std::vector<Drive> MappedDrives()
{
    // Goes through the alphabet, so the result is in letter order, with one entry a letter at
    // most.
    std::vector<Drive> out;
    for (char c = 'a'; c <= 'z'; ++c) {
        char target[4096] = {};
        UINT type = QxResolveDrive(c, target, sizeof target);
        if (type != DRIVE_NO_ROOT_DIR) {
            out.push_back({c, type, target});
            continue;
        }
        // A letter without a root is either not mapped at all or mapped to something that has
        // gone. Only the second has a target to show; the first is left out.
        std::string gone = MissingTarget(c);
        if (!gone.empty())
            out.push_back({c, DRIVE_NO_ROOT_DIR, gone});
    }
    return out;
}

// Collects the whole output before printing it, in either form. A disc that cannot be read is
// shown in its letter's entry and does not change the exit status.
int List(bool json)
{
    // Only the member is built here, without the outer braces; the closing bracket is added where
    // it is written.
    std::string out = json ? "\"drives\":[" : "";
    bool first = true;
    for (const Drive& d : MappedDrives()) {
        std::string letter = std::string(1, d.letter) + ":";
        // Stays empty for letters that are no CD drive, and both forms of output use that to leave
        // the disc's details out.
        std::optional<Disc> disc;
        if (d.type == DRIVE_CDROM)
            disc = ReadDisc(d.letter);
        if (!json) {
            out += letter + "  " + TypeName(d.type) + std::string(8 - std::strlen(TypeName(d.type)), ' ') + d.target
                + "\n";
            if (!disc)
                continue;
            // The error takes the place of the track table, heading included.
            if (!disc->error.empty()) {
                out += "    " + disc->error + "\n";
                continue;
            }
            out += "    track     start    length  time      kind\n";
            for (const TrackRow& t : disc->tracks) {
                char line[128];
                // The widths follow the heading above: 5 for the number, 8 each for start and
                // length, and 8 for a time such as 02:13.25. Change both together.
                std::snprintf(line, sizeof line, "    %5d  %8u  %8u  %s  %s\n", t.number, t.start, t.length,
                    Msf(t.length).c_str(), t.audio ? "audio" : "data");
                out += line;
            }
            continue;
        }
        // The comma goes before each object but the first. Text mode has already gone on to the
        // next drive, so `first` matters to JSON only.
        out += first ? "" : ",";
        first = false;
        out += "{\"letter\":" + JsonString(letter) + ",\"type\":" + JsonString(TypeName(d.type))
            + ",\"target\":" + JsonString(d.target);
        if (disc) {
            out += std::string(",\"unit\":") + (disc->unit ? "true" : "false");
            // An object has either "error" or "tracks", not both. A readable disc without tracks
            // gives an empty list, so a reader can tell the two apart.
            if (!disc->error.empty()) {
                out += ",\"error\":" + JsonString(disc->error);
            } else {
                out += ",\"tracks\":[";
                for (std::size_t i = 0; i < disc->tracks.size(); ++i) {
                    const TrackRow& t = disc->tracks[i];
                    if (i > 0)
                        out += ',';
                    out += std::string("{\"number\":") + std::to_string(t.number) + ",\"start\":"
                        + std::to_string(t.start) + ",\"length\":" + std::to_string(t.length) + ",\"time\":"
                        + JsonString(Msf(t.length)) + ",\"kind\":" + (t.audio ? "\"audio\"" : "\"data\"") + "}";
                }
                out += "]";
            }
        }
        out += "}";
    }
    if (json)
        WriteJsonObject(stdout, out + "]");
    else
        std::fputs(out.c_str(), stdout);
    return kExitOk;
}

// Maps first and judges afterwards: what a target is can be told only by resolving the letter, so
// an unusable one is taken out again before the failure is returned.
int Map(char letter, const std::string& path)
{
    struct stat st { };
    // Asked before the map is touched, so a path that cannot be found is reported with the
    // system's own reason and leaves no entry behind.
    if (::stat(path.c_str(), &st) != 0) {
        PrintError("drives map: " + path + ": " + std::strerror(errno));
        return kExitFailure;
    }
    char current[4096] = {};
    std::string entry = std::string(1, letter) + ":";
    if (!QxMapDrive(letter, path.c_str())) {
        // Fetched at once, before another call can replace the last error.
        DWORD error = GetLastError();
        // A letter in use is not remapped; the message shows what holds it, so the user can decide
        // to unmap it.
        if (error == ERROR_ALREADY_EXISTS) {
            QxResolveDrive(letter, current, sizeof current);
            PrintError("drives map: " + entry + " is mapped to " + current + " already (quenlix drives unmap " + entry
                + " first)");
        } else {
            PrintError("drives map: " + entry + ": " + QxErrorText(error));
        }
        return kExitFailure;
    }
    // The layer tells what the target is; a target it cannot use is unmapped again.
    UINT type = QxResolveDrive(letter, current, sizeof current);
    // CD units start at c:, so a disc under a: or b: could be listed but not ripped. It is refused
    // here, though the mapping itself worked.
    if (type == DRIVE_NO_ROOT_DIR || (type == DRIVE_CDROM && letter < 'c')) {
        QxUnmapDrive(letter);
        PrintError(type == DRIVE_CDROM
                ? "drives map: a: and b: cannot hold a CD; take a letter from c: to z:"
                : "drives map: " + path + " is neither a folder, nor a CD device, nor a .cue, .toc or .nrg image");
        return kExitFailure;
    }
    // Shows the target as the layer resolves it, which need not be spelled like the path that was
    // given.
    std::printf("%s  %s\n", entry.c_str(), current);
    // An unreadable disc earns only a warning on stderr: the mapping stands and the status is
    // kExitOk. An empty drive, for one, may get its disc later.
    if (type == DRIVE_CDROM) {
        Disc disc = ReadDisc(letter);
        if (!disc.error.empty())
            std::fprintf(stderr, "quenlix: warning: %s is mapped, but its disc cannot be read: %s\n", entry.c_str(),
                disc.error.c_str());
    }
    return kExitOk;
}

// Leaves it to the layer to say whether the letter was mapped, instead of asking beforehand. That
// one error gets plain words and the others the layer's text.
int Unmap(char letter)
{
    std::string entry = std::string(1, letter) + ":";
    if (!QxUnmapDrive(letter)) {
        DWORD error = GetLastError();
        PrintError(error == ERROR_FILE_NOT_FOUND ? "drives unmap: " + entry + " is not mapped"
                                                 : "drives unmap: " + entry + ": " + QxErrorText(error));
        return kExitFailure;
    }
    return kExitOk;
}

// Without arguments it lists; `--json` counts only when it stands alone. A bad letter and a bad
// form both give kExitUsage, while Map and Unmap report their own failures.
int RunDrives(const std::vector<std::string>& args)
{
    if (args.empty())
        return List(false);
    if (args.size() == 1 && args[0] == "--json")
        return List(true);
    const std::string& verb = args[0];
    // The number of arguments is tested together with the verb, so args[1], and args[2] for map,
    // exist below. "map d:" without a path falls through to the usage error.
    if ((verb == "map" && args.size() == 3) || (verb == "unmap" && args.size() == 2)) {
        std::optional<char> letter = ParseLetter(args[1]);
        if (!letter) {
            PrintError("drives " + verb + ": " + args[1] + " is no drive letter (say d:)");
            return kExitUsage;
        }
        return verb == "map" ? Map(*letter, args[2]) : Unmap(*letter);
    }
    PrintError("drives: bad arguments (see quenlix drives --help)");
    return kExitUsage;
}

} // namespace
} // namespace quenlix

// Stands outside the namespaces, so the names are qualified. kUsage and RunDrives are in an
// unnamed namespace and can be reached from this source file only.
QX_COMMAND(
    "drives", "list the drive letters and CD tracks, or map and unmap a letter", quenlix::kUsage, quenlix::RunDrives);
