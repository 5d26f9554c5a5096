// cdrdao TOC sheets and their files.
//
// A sheet lists the tracks (TRACK AUDIO, or a data mode) and, for each, the
// pieces it is made of, one after another: audio from a file (FILE or
// AUDIOFILE "name" [#byte offset] start [length]), data from a file
// (DATAFILE "name" [#byte offset] [length]) and silence (SILENCE, ZERO,
// PREGAP). START or PREGAP marks where the track's pregap ends, that is its
// address in the table of contents. Audio positions are mm:ss:ff (2352-byte
// frames) or sample counts (4 bytes); files are raw and named relative to the
// sheet. Every piece must lie inside its file: a sheet that claims more than
// a file holds is refused with the line that claims it. A track that ends
// inside a frame is completed with silence.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "disc.h"

namespace qx::akrip {
namespace {

// 588 samples fill one 2352-byte frame.
constexpr std::uint64_t kSampleBytes = 4;

// The quoted flag keeps a file named "START" apart from the keyword START. Braces are unquoted
// tokens of one character.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

// The descriptor stays open as long as the disc, since ReadFrames reads from it; bytes is the size
// found when the sheet was loaded.
struct TocFile {
    std::string name; // as the sheet spells it, for messages
    UniqueFd fd;
    std::uint64_t bytes = 0;
};

// Audio of a file at a place on the disc, in bytes from block 0.
struct Piece {
    std::uint64_t at = 0;
    std::uint64_t bytes = 0;
    int file = 0;
    std::uint64_t offset = 0;
};

// sectorBytes turns a time into bytes and is the unit to which a track is rounded up.
struct Mode {
    const char* name;
    std::uint32_t sectorBytes;
};

// AUDIO must stay first: Parse recognises an audio track by the address of this entry.
const Mode kModes[] = {{"AUDIO", kFrameBytes}, {"MODE0", 2336}, {"MODE1", 2048}, {"MODE1_RAW", 2352}, {"MODE2", 2336},
    {"MODE2_FORM1", 2048}, {"MODE2_FORM2", 2324}, {"MODE2_FORM_MIX", 2336}, {"MODE2_RAW", 2352}};

// Words, quoted strings (with \" \\ and \ooo), braces; "//" starts a comment.
bool Tokenize(const std::string& text, std::vector<Token>& out, int& line)
{
    // On failure line is the line of the unclosed string. On success it is one more than the
    // number of newlines passed, so a text ending in a newline gives the line after it.
    line = 1;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '{' || c == '}') {
            out.push_back({std::string(1, c), false, line});
            ++i;
        } else if (c == '"') {
            Token t {{}, true, line};
            for (++i;; ++i) {
                // A string may not run over a line end, so line still names the line of its
                // opening quote.
                if (i >= text.size() || text[i] == '\n')
                    return false;
                if (text[i] == '"')
                    break;
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                    // Up to three octal digits make one byte: \101 is 65, the letter A. The inner
                    // loop stops after the last digit, and the step back lets the outer ++i move
                    // past it. Any other escaped character is taken as it is.
                    if (text[i] >= '0' && text[i] <= '7') {
                        int v = 0;
                        for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i)
                            v = v * 8 + (text[i] - '0');
                        --i;
                        t.text += static_cast<char>(v);
                        continue;
                    }
                }
                t.text += text[i];
            }
            ++i;
            out.push_back(std::move(t));
        } else {
            // A word runs on to a blank, brace or quote, so "//" inside it does not start a
            // comment. strchr also matches the terminating NUL: a NUL in the text would give an
            // empty word and leave i where it is, for ever. ReadSheetText refuses such texts.
            std::size_t j = i;
            while (j < text.size() && !std::strchr(" \t\r\n{}\"", text[j]))
                ++j;
            out.push_back({text.substr(i, j - i), false, line});
            i = j;
        }
    }
    return true;
}

std::optional<std::uint64_t> ParseCount(const std::string& s)
{
    // Twelve digits at most keep stoull in range and leave room for the callers' multiplications
    // in 64 bits.
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(s);
}

// "mm:ss:ff" in frames.
std::optional<std::uint64_t> ParseMsf(const std::string& s)
{
    // Exactly two colons are wanted; without a first one, b takes npos too and the test below
    // refuses the text.
    std::size_t a = s.find(':'), b = a == std::string::npos ? a : s.find(':', a + 1);
    if (b == std::string::npos || s.find(':', b + 1) != std::string::npos)
        return std::nullopt;
    auto m = ParseCount(s.substr(0, a)), sec = ParseCount(s.substr(a + 1, b - a - 1)), f = ParseCount(s.substr(b + 1));
    if (!m || !sec || !f || *m > 999 || *sec >= 60 || *f >= 75)
        return std::nullopt;
    // There are 75 frames to a second: 01:02:03 is 62 * 75 + 3 = 4653.
    return (*m * 60 + *sec) * 75 + *f;
}

// The inverse of ParseMsf, with 4500 frames to a minute: 4653 gives 01:02:03.
std::string Msf(std::uint64_t frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(frames / 4500),
        static_cast<unsigned long long>(frames / 75 % 60), static_cast<unsigned long long>(frames % 75));
    return text;
}

// Load fills the file list, the pieces, the tracks and the lead-out once; ReadFrames then only
// looks things up in them. Tracks lie on the disc one after another from block 0, each beginning
// at the lead-out left by the one before.
class TocDisc final : public Disc {
public:
    bool Load(const std::string& path, std::string& error);
    bool ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error) override;

private:
    // The track being read from the sheet.
    struct Open {
        Track track;
        std::uint32_t sectorBytes = kFrameBytes;
        std::uint64_t begin = 0; // block
        std::uint64_t bytes = 0; // in the track so far, of its sectors
        std::optional<std::uint64_t> start; // bytes before its address (the pregap)
    };

    // endLine: the line after the last, for what the sheet lacks at its end.
    bool Parse(const std::string& path, const std::vector<Token>& tokens, int endLine, std::string& error);
    bool Finish(Open& track, std::string& why);
    // Returns an index into m_files, or -1 with why set. An index stays good when the vector
    // grows, which a pointer would not.
    int FileFor(const std::string& sheetPath, const std::string& name, std::string& why);
    // A length or position: mm:ss:ff in sectors, or a count of samples
    // (audio) or bytes (data).
    std::optional<std::uint64_t> Amount(const Open& track, const std::string& text) const;

    std::vector<TocFile> m_files;
    // Keyed by the name as spelled, so a file used by many tracks is opened once per spelling.
    std::map<std::string, int> m_byName;
    // Non-empty, in disc order and without overlap, because Parse only appends at the end of the
    // growing track. The binary search in ReadFrames relies on this.
    std::vector<Piece> m_pieces;
};

bool TocDisc::Load(const std::string& path, std::string& error)
{
    std::string text;
    if (!ReadSheetText(path, "TOC sheet", text, error))
        return false;
    std::string sheetName = path.substr(FolderOf(path).size());
    std::vector<Token> tokens;
    int line = 0;
    if (!Tokenize(text, tokens, line)) {
        error = sheetName + " line " + std::to_string(line) + ": a string without its closing quote";
        return false;
    }
    return Parse(path, tokens, line, error);
}

int TocDisc::FileFor(const std::string& sheetPath, const std::string& name, std::string& why)
{
    auto known = m_byName.find(name);
    if (known != m_byName.end())
        return known->second;
    if (name.empty()) {
        why = "a file without a name";
        return -1;
    }
    // The name is appended directly, so the folder must come with its trailing slash.
    std::string full = name.front() == '/' ? name : FolderOf(sheetPath) + name;
    UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        why = "cannot open \"" + name + "\": " + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "\"" + name + "\" is not a regular file";
        return -1;
    }
    TocFile file;
    file.name = name;
    file.fd = std::move(fd);
    file.bytes = static_cast<std::uint64_t>(st.st_size);
    m_files.push_back(std::move(file));
    int index = static_cast<int>(m_files.size()) - 1;
    m_byName.emplace(name, index);
    return index;
}

std::optional<std::uint64_t> TocDisc::Amount(const Open& track, const std::string& text) const
{
    // Times need colons and counts refuse them, so a text can match only one form. In an audio
    // track 00:00:01 and 588 are both 2352 bytes; in a MODE1 track they are 2048 and 588 bytes.
    // Anything else gives nullopt, which Parse also uses to notice that an optional length is
    // absent.
    if (auto frames = ParseMsf(text))
        return *frames * track.sectorBytes;
    if (auto count = ParseCount(text))
        return track.track.IsAudio() ? *count * kSampleBytes : *count;
    return std::nullopt;
}

// Closes a track by turning its byte counts into blocks. The length is rounded up, the pregap
// down: 3000 bytes of audio take two frames, and the missing 1704 bytes are read as silence.
bool TocDisc::Finish(Open& t, std::string& why)
{
    std::uint64_t blocks = (t.bytes + t.sectorBytes - 1) / t.sectorBytes;
    std::uint64_t start = t.start.value_or(0) / t.sectorBytes;
    if (blocks == 0 || start >= blocks) {
        why = "TRACK " + std::to_string(t.track.number) + " holds nothing after its pregap";
        return false;
    }
    // The cast is checked only afterwards, by the length test below: start is less than blocks, so
    // a track that passes has an address that fits. When the test fails, the whole load fails and
    // the pushed track goes with it.
    t.track.start = static_cast<std::uint32_t>(t.begin + start);
    m_tracks.push_back(t.track);
    if (t.begin + blocks > kMaxDiscBlocks) {
        why = "the disc is longer than 99:59:74";
        return false;
    }
    // Parse takes this as the first block of the next track.
    m_leadOut = static_cast<std::uint32_t>(t.begin + blocks);
    return true;
}

// Each pass of the loop handles one statement: i moves past its keyword, then past the arguments
// it accepts. Messages name the line of the statement's keyword, so a track found empty when the
// next one opens is reported at the line of the new TRACK.
bool TocDisc::Parse(const std::string& path, const std::vector<Token>& tokens, int endLine, std::string& error)
{
    std::string sheetName = path.substr(FolderOf(path).size());
    std::size_t i = 0;
    int line = 0;
    auto fail = [&](const std::string& why) {
        error = sheetName + " line " + std::to_string(line) + ": " + why;
        return false;
    };
    // Gives an empty string past the last token and for quoted ones, so look-ahead needs no bounds
    // check and a quoted text cannot pass for a keyword.
    auto word = [&](std::size_t at) { return at < tokens.size() && !tokens[at].quoted ? tokens[at].text : ""; };
    std::optional<Open> track;
    while (i < tokens.size()) {
        const Token& t = tokens[i];
        line = t.line;
        const std::string& w = t.quoted ? std::string() : t.text;
        ++i;
        if (w == "CD_TEXT") {
            if (word(i) != "{")
                return fail("CD_TEXT needs a block in braces");
            // The first pass takes the opening brace, which is why the test comes at the end.
            // Braces inside quoted texts do not count, as word() hides them. The block's contents
            // are skipped.
            int depth = 0;
            do {
                if (i >= tokens.size())
                    return fail("CD_TEXT block without its closing brace");
                if (word(i) == "{")
                    ++depth;
                else if (word(i) == "}")
                    --depth;
                ++i;
            } while (depth > 0);
        } else if (w == "CATALOG" || w == "ISRC") {
            // The text must be there, but its value is not kept.
            if (i >= tokens.size() || !tokens[i].quoted)
                return fail(w + " needs a quoted text");
            ++i;
        } else if (w == "CD_DA" || w == "CD_ROM" || w == "CD_ROM_XA" || w == "CD_I") {
            if (track)
                return fail(w + " belongs before the first TRACK");
        } else if (w == "TRACK") {
            const Mode* mode = nullptr;
            for (const Mode& m : kModes)
                if (word(i) == m.name)
                    mode = &m;
            if (!mode)
                return fail("TRACK needs a mode such as AUDIO, not " + (i < tokens.size() ? tokens[i].text : ""));
            ++i;
            if (word(i) == "RW" || word(i) == "RW_RAW")
                return fail("sub-channel data (" + word(i) + ") is not read");
            std::string why;
            // The previous track must be finished before the new one is set up: its number comes
            // from m_tracks and its first block from m_leadOut, and Finish updates both.
            if (track && !Finish(*track, why))
                return fail(why);
            if (m_tracks.size() == 99)
                return fail("more than 99 tracks");
            Open next;
            next.track.number = static_cast<int>(m_tracks.size()) + 1;
            // 0x04 is the data-track bit of the control field; the flag statements below add the
            // others.
            next.track.control = mode == &kModes[0] ? 0 : 0x04;
            next.sectorBytes = mode->sectorBytes;
            next.begin = m_leadOut;
            track = next;
        } else if (!track) {
            return fail(w.empty() ? "\"" + t.text + "\" before the first TRACK" : w + " before the first TRACK");
        } else if (w == "NO") {
            // The flags start out clear, so NO is accepted and changes nothing.
            if (word(i) != "COPY" && word(i) != "PRE_EMPHASIS")
                return fail("NO needs COPY or PRE_EMPHASIS");
            ++i;
        } else if (w == "COPY") {
            track->track.control |= 0x02;
        } else if (w == "PRE_EMPHASIS") {
            track->track.control |= 0x01;
        } else if (w == "FOUR_CHANNEL_AUDIO") {
            track->track.control |= 0x08;
        } else if (w == "TWO_CHANNEL_AUDIO") {
        } else if (w == "PREGAP" || w == "START" || w == "INDEX") {
            // Only START may come without a time; it then means the point the track has reached.
            // An INDEX time is checked for form and dropped.
            std::optional<std::uint64_t> at = ParseMsf(word(i));
            if (at)
                ++i;
            else if (w != "START")
                return fail(w + " needs a time (mm:ss:ff)");
            if (w == "INDEX")
                continue;
            if (track->start)
                return fail("a second START or PREGAP in TRACK " + std::to_string(track->track.number));
            // PREGAP adds silence and sets the start at its end. In an audio track 00:02:00 adds
            // 150 * 2352 = 352800 bytes, and Finish puts the address 150 blocks after the track's
            // first.
            if (w == "PREGAP") {
                if (track->bytes > 0)
                    return fail("PREGAP belongs before the pieces of its TRACK");
                track->bytes = *at * track->sectorBytes;
                track->start = track->bytes;
            } else {
                track->start = at ? *at * track->sectorBytes : track->bytes;
                if (*track->start > track->bytes)
                    return fail("START lies beyond what the TRACK holds so far");
            }
        } else if (w == "SILENCE" || w == "ZERO") {
            // ZERO may name the data and sub-channel modes of its sectors.
            while (w == "ZERO" && std::any_of(std::begin(kModes), std::end(kModes), [&](const Mode& m) {
                return word(i) == m.name || word(i) == "RW" || word(i) == "RW_RAW";
            }))
                ++i;
            std::optional<std::uint64_t> bytes = Amount(*track, word(i));
            if (!bytes)
                return fail(w + " needs a length");
            ++i;
            // Silence only lengthens the track; no piece is needed, because ReadFrames clears its
            // buffer first.
            track->bytes += *bytes;
        } else if (w == "FILE" || w == "AUDIOFILE" || w == "DATAFILE") {
            if (i >= tokens.size() || !tokens[i].quoted)
                return fail(w + " needs a quoted file name");
            std::string name = tokens[i++].text, why;
            int f = FileFor(path, name, why);
            if (f < 0)
                return fail(why);
            // This reference holds only until the next FileFor call, which may grow the vector.
            const TocFile& file = m_files[static_cast<std::size_t>(f)];
            std::uint64_t pos = 0;
            if (word(i).size() > 1 && word(i)[0] == '#') {
                std::optional<std::uint64_t> offset = ParseCount(word(i).substr(1));
                if (!offset)
                    return fail("bad byte offset " + word(i));
                pos = *offset;
                ++i;
            }
            // The start counts from the byte offset, not from the head of the file: #44 with
            // 00:00:01 in an audio track gives byte 2396. DATAFILE has no start.
            if (w != "DATAFILE") {
                std::optional<std::uint64_t> start = Amount(*track, word(i));
                if (!start)
                    return fail(w + " needs a start (mm:ss:ff or samples)");
                pos += *start;
                ++i;
            }
            // This must precede the subtraction below, which would wrap otherwise. A position
            // exactly at the end passes and leaves zero bytes.
            if (pos > file.bytes)
                return fail(w + " \"" + name + "\" starts beyond its end (the file holds " + std::to_string(file.bytes)
                    + " bytes)");
            std::uint64_t bytes = file.bytes - pos;
            // Without a length the piece takes the rest of the file, and the token just looked at
            // remains for the next pass as a statement.
            if (std::optional<std::uint64_t> length = Amount(*track, word(i))) {
                ++i;
                if (*length > bytes)
                    return fail(w + " \"" + name + "\" runs past its end: " + word(i - 1) + " from byte "
                        + std::to_string(pos) + ", but the file holds " + std::to_string(file.bytes) + " bytes ("
                        + Msf(file.bytes / track->sectorBytes) + ")");
                bytes = *length;
            }
            // The piece begins where the track ends so far, possibly inside a frame, so it is
            // recorded before bytes grows. Data tracks get no pieces, and their blocks read as
            // zeros.
            if (track->track.IsAudio() && bytes > 0)
                m_pieces.push_back({track->begin * kFrameBytes + track->bytes, bytes, f, pos});
            track->bytes += bytes;
        } else if (w == "FIFO") {
            return fail("FIFO is not read");
        } else {
            return fail("unknown statement " + t.text);
        }
    }
    // What is found missing from here on belongs to the end of the sheet, not to its last
    // statement.
    line = endLine;
    if (!track)
        return fail("no TRACK in the sheet");
    std::string why;
    if (!Finish(*track, why))
        return fail(why);
    return true;
}

bool TocDisc::ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error)
{
    std::uint64_t from = static_cast<std::uint64_t>(lba) * kFrameBytes;
    std::uint64_t to = from + static_cast<std::uint64_t>(frames) * kFrameBytes;
    // Whatever no piece covers stays zero: pregaps, silence, data tracks, the tail of an unfilled
    // frame and blocks past the lead-out.
    std::memset(out, 0, static_cast<std::size_t>(to - from));
    // Finds the first piece that ends after from. With pieces ending at 2352 and 7056, a read from
    // 2352 skips the first.
    auto piece = std::upper_bound(
        m_pieces.begin(), m_pieces.end(), from, [](std::uint64_t v, const Piece& p) { return v < p.at + p.bytes; });
    for (; piece != m_pieces.end() && piece->at < to; ++piece) {
        // Only the overlap of piece and request is read. For the frame at 2352..4704, a piece at
        // 3000 with offset 100 puts 1704 bytes from file byte 100 at out + 648.
        std::uint64_t a = std::max(from, piece->at), b = std::min(to, piece->at + piece->bytes);
        const TocFile& file = m_files[static_cast<std::size_t>(piece->file)];
        int err = 0;
        if (!ReadAll(file.fd.get(), out + (a - from), static_cast<std::size_t>(b - a), piece->offset + (a - piece->at),
                err)) {
            // The sizes were checked at load, so a file that has shrunk since then can fail here;
            // err left at 0 is reported as the end of the file.
            error = "cannot read \"" + file.name + "\": " + (err ? std::strerror(err) : "end of file");
            return false;
        }
    }
    return true;
}

} // namespace

// Returns null with error set on failure, and the half-filled disc is destroyed.
std::unique_ptr<Disc> OpenTocSheet(const std::string& path, std::string& error)
{
    auto disc = std::make_unique<TocDisc>();
    if (!disc->Load(path, error))
        return nullptr;
    return disc;
}

} // namespace qx::akrip
