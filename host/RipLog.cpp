/*
 * Turns a RipRecord into a text log, a JSON object and a cue sheet, and computes the disc ids that
 * these carry. The functions only read the record and return a value, so they keep no state and
 * can be called in any order once the record is filled. The ids and the table of contents come
 * from the whole track list, including tracks that were not ripped, so the list has to be complete
 * and in disc order. Each track's outcome then decides how much of it the three outputs show.
 */
#include "RipLog.h"

#include <algorithm>
#include <cstdio>

#include "Json.h"

namespace quenlix {
namespace {

constexpr DWORD kFramesPerSecond = 75;
// Two seconds of 75 blocks. The freedb id adds them to its positions; the times printed in the log
// do not.
constexpr DWORD kLeadIn = 150; // blocks before logical block 0

// "mm:ss.ff" (frames 0 to 74) for a count of blocks.
std::string Msf(DWORD blocks)
{
    char buf[32];
    // 20000 blocks are 266 whole seconds and 50 blocks over, so the result is "04:26.50". Two
    // digits are a minimum: 100 minutes or more simply take more room.
    std::snprintf(buf, sizeof buf, "%02u:%02u.%02u", blocks / kFramesPerSecond / 60, blocks / kFramesPerSecond % 60,
        blocks % kFramesPerSecond);
    return buf;
}

// As a cue sheet's INDEX says it: "mm:ss:ff".
std::string CueTime(DWORD blocks)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", blocks / kFramesPerSecond / 60, blocks / kFramesPerSecond % 60,
        blocks % kFramesPerSecond);
    return buf;
}

const char* OutcomeText(TrackOutcome outcome)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when one is added. The empty string after the switch serves values outside the
    // enumeration.
    switch (outcome) {
    case TrackOutcome::NotSelected:
        return "not selected";
    case TrackOutcome::Data:
        return "data track, skipped";
    case TrackOutcome::Ripped:
        return "ripped";
    case TrackOutcome::Failed:
        return "failed";
    case TrackOutcome::NotRun:
        return "not ripped (stopped)";
    case TrackOutcome::Kept:
        return "not ripped: its file exists and was kept";
    }
    return "";
}

// These words are values in the JSON log that programs may compare against, so they are kept apart
// from the wording for people in OutcomeText.
const char* OutcomeWord(TrackOutcome outcome)
{
    switch (outcome) {
    case TrackOutcome::NotSelected:
        return "not_selected";
    case TrackOutcome::Data:
        return "data";
    case TrackOutcome::Ripped:
        return "ripped";
    case TrackOutcome::Failed:
        return "failed";
    case TrackOutcome::NotRun:
        return "not_run";
    case TrackOutcome::Kept:
        return "kept";
    }
    return "";
}

const char* VerifyWord(VerifyOutcome v)
{
    switch (v) {
    case VerifyOutcome::NotAsked:
        return "not_asked";
    case VerifyOutcome::Agreed:
        return "agreed";
    case VerifyOutcome::NeverAgreed:
        return "never_agreed";
    }
    return "";
}

std::string Tag(const RippedTrack& t, const char* key)
{
    // Looked up with find, so a missing tag reads as empty text and the record stays unchanged.
    auto it = t.tags.find(key);
    return it == t.tags.end() ? std::string() : it->second;
}

// A cue sheet's quoted text; its quotes cannot be escaped, so they become
// apostrophes.
std::string CueQuoted(std::string s)
{
    // Line breaks become spaces because a cue sheet is read line by line, and a break inside a
    // title would cut the command in two.
    for (char& c : s)
        if (c == '"')
            c = '\'';
        else if (c == '\n' || c == '\r')
            c = ' ';
    return "\"" + s + "\"";
}

int Ripped(const RipRecord& r)
{
    int n = 0;
    for (const RippedTrack& t : r.tracks)
        n += t.outcome == TrackOutcome::Ripped;
    return n;
}

} // namespace

std::string Hex32(std::uint32_t value)
{
    char buf[16];
    // Padded to eight digits in lower case: 0x1a2b gives "00001a2b".
    std::snprintf(buf, sizeof buf, "%08x", value);
    return buf;
}

std::uint32_t FreedbDiscId(const RipRecord& record)
{
    if (record.tracks.empty())
        return 0;
    // Example: tracks at 0 and 20000 with the lead-out at 40000 start at seconds 2 and 268, whose
    // digits sum to 18 (0x12). The length is 535 - 2 = 533 (0x215) and there are 2 tracks, so the
    // id is 12021502. Data tracks count here as well.
    std::uint32_t digits = 0;
    for (const RippedTrack& t : record.tracks)
        for (DWORD seconds = (t.start + kLeadIn) / kFramesPerSecond; seconds > 0; seconds /= 10)
            digits += seconds % 10;
    // Both positions are cut to whole seconds before the subtraction. Subtracting blocks first can
    // differ: a start of 74 and a lead-out of 75 give 3 - 2 = 1 here, but 1 / 75 = 0 the other
    // way.
    DWORD length
        = (record.leadOut + kLeadIn) / kFramesPerSecond - (record.tracks.front().start + kLeadIn) / kFramesPerSecond;
    return (digits % 255) << 24 | (length & 0xFFFF) << 8 | static_cast<std::uint32_t>(record.tracks.size() & 0xFF);
}

AccurateRipDiscIds AccurateRipIds(const RipRecord& record)
{
    AccurateRipDiscIds ids;
    std::uint32_t nAudio = 0;
    for (const RippedTrack& t : record.tracks) {
        // Data tracks add nothing to the sums or to nAudio, yet the audio tracks keep their own
        // disc numbers as factors.
        if (!t.bAudio)
            continue;
        ++nAudio;
        ids.id1 += t.start;
        // A start of 0 counts as 1, or the first track would vanish from the sum. Audio tracks 1
        // and 2 at 0 and 20000 with the lead-out at 40000 give id2 = 1 + 40000 + 120000 = 160001,
        // and id1 = 60000.
        ids.id2 += std::max<std::uint32_t>(t.start, 1) * static_cast<std::uint32_t>(t.number);
    }
    ids.id1 += record.leadOut;
    ids.id2 += record.leadOut * (nAudio + 1);
    return ids;
}

std::string RipLogText(const RipRecord& r)
{
    std::string out = "Rip of " + r.drive + " (" + r.target + ")\n";
    const std::string freedb = Hex32(FreedbDiscId(r));
    out += "freedb disc id: " + freedb + "\n";
    AccurateRipDiscIds ids = AccurateRipIds(r);
    out += "AccurateRip disc ids: " + Hex32(ids.id1) + " " + Hex32(ids.id2) + " " + freedb + "\n";
    out += "Format: " + r.format + (r.bVerify ? ", every track verified by a second read\n" : "\n");
    out += "\nTable of contents (logical blocks of 2352 bytes, 75 a second):\n";
    out += "  track      start     length  time      kind\n";
    // Holds only the lines of fixed shape. File names and reasons can be of any length and are
    // appended to out directly, so they are not cut off.
    char line[256];
    for (const RippedTrack& t : r.tracks) {
        std::snprintf(line, sizeof line, "  %5d %10u %10u  %s  %s\n", t.number, t.start, t.length,
            Msf(t.length).c_str(), t.bAudio ? "audio" : "data");
        out += line;
    }
    std::snprintf(line, sizeof line, "  lead-out %7u\n", r.leadOut);
    out += line;
    out += "\nTracks:\n";
    for (const RippedTrack& t : r.tracks) {
        // Tracks that were not selected appear in the table of contents above but not in this
        // section.
        if (t.outcome == TrackOutcome::NotSelected)
            continue;
        std::snprintf(line, sizeof line, "  Track %02d  %s", t.number, OutcomeText(t.outcome));
        out += line;
        if (!t.reason.empty())
            out += ": " + t.reason;
        out += "\n";
        if (t.outcome == TrackOutcome::Data)
            continue;
        if (!t.file.empty())
            out += "    file            " + t.file + "\n";
        out += "    start           " + std::to_string(t.start) + " (" + Msf(t.start) + ")\n";
        out += "    length          " + std::to_string(t.length) + " (" + Msf(t.length) + ")\n";
        // Failed, stopped and kept tracks end here with their position, as their checksum fields
        // were not filled by a rip.
        if (t.outcome != TrackOutcome::Ripped)
            continue;
        // Without sums the verify line is left out too, since there is no CRC32 to set beside the
        // reads.
        if (!t.bSums) {
            out += "    checksums       unknown: the ripped audio could not be summed\n";
            continue;
        }
        out += "    CRC32           " + Hex32(t.crc) + "\n";
        out += "    AccurateRip v1  " + Hex32(t.v1) + "\n";
        out += "    AccurateRip v2  " + Hex32(t.v2) + "\n";
        if (t.verify == VerifyOutcome::NotAsked)
            continue;
        std::string reads;
        // The reads are listed in the order made; a failed one is stored as 0 and shows as
        // 00000000.
        for (std::uint32_t crc : t.reads)
            reads += (reads.empty() ? "" : ", ") + Hex32(crc);
        out += std::string("    verify          ")
            + (t.verify == VerifyOutcome::Agreed ? "agreed" : "READS NEVER AGREED") + " (" + std::to_string(t.nRips)
            + (t.nRips == 1 ? " rip" : " rips") + "; reads " + reads + ")\n";
    }
    int nSelected = 0, nFailed = 0, nDisagreed = 0;
    for (const RippedTrack& t : r.tracks) {
        // Kept tracks count neither as selected nor as failed. With two ripped, one failed, one
        // kept and one data track the summary starts "2 of 3 tracks ripped, 1 not".
        nSelected += t.outcome != TrackOutcome::NotSelected && t.outcome != TrackOutcome::Data
            && t.outcome != TrackOutcome::Kept;
        nFailed += t.outcome == TrackOutcome::Failed || t.outcome == TrackOutcome::NotRun;
        nDisagreed += t.verify == VerifyOutcome::NeverAgreed;
    }
    out += "\n" + std::to_string(Ripped(r)) + " of " + std::to_string(nSelected) + " tracks ripped";
    if (nFailed)
        out += ", " + std::to_string(nFailed) + " not";
    if (r.bVerify)
        out += nDisagreed ? ", " + std::to_string(nDisagreed) + " whose reads never agreed" : ", all verified";
    if (r.bStopped)
        out += "; stopped";
    return out + "\n";
}

std::string RipLogJson(const RipRecord& r)
{
    std::vector<std::string> toc, tracks;
    for (const RippedTrack& t : r.tracks) {
        // Added before the test for unselected tracks, so the table of contents covers the whole
        // disc while the tracks array does not.
        toc.push_back(JsonObject()
                          .Number("number", t.number)
                          .Number("start", t.start)
                          .Number("length", t.length)
                          .String("kind", t.bAudio ? "audio" : "data")
                          .Text());
        if (t.outcome == TrackOutcome::NotSelected)
            continue;
        JsonObject o;
        o.Number("number", t.number).String("status", OutcomeWord(t.outcome));
        if (!t.reason.empty())
            o.String("reason", t.reason);
        if (!t.file.empty())
            o.String("file", t.file);
        o.Number("start", t.start).Number("length", t.length);
        // Where the text log says that the sums are unknown, the JSON leaves the keys out, so a
        // reader has to test for their presence.
        if (t.outcome == TrackOutcome::Ripped && t.bSums) {
            o.String("crc32", Hex32(t.crc)).String("accuraterip_v1", Hex32(t.v1)).String("accuraterip_v2", Hex32(t.v2));
            o.String("verify", VerifyWord(t.verify));
            if (t.verify != VerifyOutcome::NotAsked) {
                std::vector<std::string> reads;
                for (std::uint32_t crc : t.reads)
                    reads.push_back(JsonString(Hex32(crc)));
                o.Number("rips", t.nRips).Raw("reads", JsonArray(reads));
            }
        }
        tracks.push_back(o.Text());
    }
    const AccurateRipDiscIds ids = AccurateRipIds(r);
    const std::string freedb = Hex32(FreedbDiscId(r));
    // The first and last track numbers fall back to 0 for an empty list, which front() and back()
    // could not handle.
    return JsonObject()
        .String("drive", r.drive)
        .String("target", r.target)
        .String("freedb_id", freedb)
        .Raw("accuraterip",
            JsonObject().String("id1", Hex32(ids.id1)).String("id2", Hex32(ids.id2)).String("freedb_id", freedb).Text())
        .String("format", r.format)
        .Bool("verify", r.bVerify)
        .Bool("stopped", r.bStopped)
        .Raw("toc",
            JsonObject()
                .Number("first", r.tracks.empty() ? 0 : r.tracks.front().number)
                .Number("last", r.tracks.empty() ? 0 : r.tracks.back().number)
                .Number("lead_out", r.leadOut)
                .Raw("tracks", JsonArray(toc))
                .Text())
        .Raw("tracks", JsonArray(tracks))
        .Text();
}

std::string RipCueSheet(const RipRecord& r)
{
    std::string out = "REM DISCID " + Hex32(FreedbDiscId(r)) + "\n";
    std::string album, albumArtist;
    // The album and its artist come from the first track that has each, whether or not it was
    // ripped, and may come from different tracks.
    for (const RippedTrack& t : r.tracks) {
        if (album.empty())
            album = Tag(t, "album");
        if (albumArtist.empty())
            albumArtist = Tag(t, "album_artist");
    }
    if (!albumArtist.empty())
        out += "PERFORMER " + CueQuoted(albumArtist) + "\n";
    if (!album.empty())
        out += "TITLE " + CueQuoted(album) + "\n";
    // The comparison is exact and in lower case. Any other format, wma or flac for instance, is
    // labelled WAVE.
    std::string type = r.format == "mp3" ? "MP3" : r.format == "aiff" || r.format == "aif" ? "AIFF" : "WAVE";
    char line[64];
    for (const RippedTrack& t : r.tracks) {
        // Kept tracks are listed beside ripped ones because their files exist as well. If there
        // are neither, the sheet ends after its heading lines.
        if (t.outcome != TrackOutcome::Ripped && t.outcome != TrackOutcome::Kept)
            continue;
        out += "FILE " + CueQuoted(t.file) + " " + type + "\n";
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n", t.number);
        out += line;
        if (std::string title = Tag(t, "title"); !title.empty())
            out += "    TITLE " + CueQuoted(title) + "\n";
        if (std::string artist = Tag(t, "artist"); !artist.empty())
            out += "    PERFORMER " + CueQuoted(artist) + "\n";
        // Each track has a FILE of its own, so its index is 00:00:00 and not its position on the
        // disc.
        out += "    INDEX 01 " + CueTime(0) + "\n";
    }
    return out;
}

} // namespace quenlix
