// Cue sheets and their raw files.
//
// A sheet names one or more files (FILE) and the tracks in them (TRACK,
// INDEX 01 as mm:ss:ff within the file). The files follow one another on
// the disc in the order of the sheet; PREGAP adds silence that is in no
// file. Only 2352-byte raw sectors are read: AUDIO, MODE1/2352, MODE2/2352.
// A WAVE file that is not plain CD-audio PCM (FLAC, WavPack, TTA, ALAC,
// Monkey's Audio, an extensible WAV) is decoded, and its samples read as the
// bytes of a raw file would be.
// A file shorter than the sheet says keeps the sheet's addresses; reads of
// the part that is missing fail, but for the rest of a file's last sector
// when the file ends inside it, which is read as silence (with a warning).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "decodedaudio.h"
#include "disc.h"
#include "win32/platform.h"

namespace qx::akrip {
namespace {

struct CueFile {
    std::string name; // as the sheet spells it, for messages
    UniqueFd fd;
    std::uint64_t dataOffset = 0; // where the sectors begin: after a WAVE file's header
    std::uint64_t bytes = 0; // of sectors
    bool swapBytes = false; // MOTOROLA: big-endian samples
    std::unique_ptr<DecodedAudio> decoded; // null: the sectors are the file's bytes
};

struct Segment {
    std::uint32_t start = 0; // logical block
    std::uint32_t frames = 0;
    int file = -1; // -1: silence
    std::uint64_t offset = 0; // in the file, bytes
};

struct SheetTrack {
    Track track;
    int file = 0;
    int line = 0;
    std::optional<std::uint32_t> index0, index1; // frames within the file
    std::uint32_t pregap = 0;
    bool anyIndex = false;
};

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= s.size())
            break;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// "mm:ss:ff" in frames (75 a second).
std::optional<std::uint32_t> ParseMsf(const std::string& text)
{
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    if (text.size() > 9 || std::sscanf(text.c_str(), "%3u:%2u:%2u%c", &m, &s, &f, &tail) != 3)
        return std::nullopt;
    if (s >= 60 || f >= 75 || text.find_first_not_of("0123456789:") != std::string::npos)
        return std::nullopt;
    return (m * 60 + s) * 75 + f;
}

// For the command handlers: the reason a line is wrong, and false.
bool Refuse(std::string& why, std::string text)
{
    why = std::move(text);
    return false;
}

std::optional<int> ParseNumber(const std::string& text, int lo, int hi)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int n = std::stoi(text);
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

// The name without its extension, and the extension with its dot.
std::pair<std::string, std::string> SplitExtension(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

bool IsAudioImageExtension(const std::string& ext)
{
    static const char* const kExtensions[] = {".WAV", ".FLAC", ".WV", ".TTA", ".M4A", ".APE"};
    std::string upper = Upper(ext);
    return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return upper == e; });
}

// Sheets made on systems without letter case in file names may spell a
// file's name in another case than the file system has it, and a sheet goes
// on naming "disc.wav" after the image was compressed to "disc.flac". The
// file in `folder` that `name` means: the one whose name differs only in
// case; else, for audio (`anyAudio`), the one audio image of the same name
// with another extension. "" when there is none, or several, whose names
// are then in `several`.
std::string FindBeside(
    const std::string& folder, const std::string& name, bool anyAudio, std::vector<std::string>& several)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir)
        return {};
    std::string wanted = Upper(name), stem = Upper(SplitExtension(name).first);
    std::vector<std::string> others;
    while (dirent* e = ::readdir(dir.get())) {
        if (Upper(e->d_name) == wanted)
            return folder + e->d_name;
        auto [otherStem, ext] = SplitExtension(e->d_name);
        if (anyAudio && Upper(otherStem) == stem && IsAudioImageExtension(ext))
            others.emplace_back(e->d_name);
    }
    if (others.size() == 1)
        return folder + others.front();
    std::sort(others.begin(), others.end());
    several = std::move(others);
    return {};
}

class CueDisc final : public Disc {
public:
    bool Load(const std::string& path, std::string& error);
    bool ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error) override;
    bool CopyFrames(
        std::uint32_t lba, std::uint32_t frames, int outFd, const CopySeen* seen, std::string& error) override;

private:
    // One line of the sheet: its text without the surrounding blanks, its
    // words and its number from 1.
    struct Line {
        std::string text;
        std::vector<std::string> words;
        int number = 0;
    };

    bool Parse(const std::string& path, const std::string& text, std::string& error);
    // One handler per command: false with `why` when the line is wrong.
    bool OnFile(const Line& line, std::string& why);
    bool OnTrack(const Line& line, std::string& why);
    bool OnIndex(const Line& line, std::string& why);
    bool OnPregap(const Line& line, std::string& why);
    bool OnFlags(const Line& line, std::string& why);
    bool OnPostgap(const Line& line, std::string& why);
    bool OnText(const Line& line, std::string& why);
    // Keeps a text line (TITLE, PERFORMER, REM DATE, ...) as a tag of track
    // `track` (0: the disc) unless the tag is set already.
    void KeepText(const Line& line, int track);
    void TakeFileTexts();
    SheetTrack* CurrentTrack();
    int CurrentFile() const;
    SheetTrack* OpeningTrack();
    bool OpenFile(const std::string& sheetPath, const std::string& name, const std::string& type, CueFile& file,
        std::string& why);
    bool Lay(const std::string& sheetName, std::string& error);
    static bool FindPlainWaveData(CueFile& file);

    std::string m_path; // of the sheet
    bool m_fileHasTrack = true; // the last FILE has a TRACK after it
    std::vector<CueFile> m_files;
    std::vector<SheetTrack> m_sheet;
    std::vector<Segment> m_segments;

    // The last segment that starts at or before lba; end() when none does.
    std::vector<Segment>::const_iterator SegmentFrom(std::uint32_t lba) const
    {
        auto seg = std::upper_bound(
            m_segments.begin(), m_segments.end(), lba, [](std::uint32_t v, const Segment& s) { return v < s.start; });
        return seg == m_segments.begin() ? m_segments.end() : std::prev(seg);
    }
};

bool CueDisc::Load(const std::string& path, std::string& error)
{
    std::string text;
    if (!ReadSheetText(path, "cue sheet", text, error))
        return false;
    return Parse(path, text, error);
}

bool CueDisc::OpenFile(
    const std::string& sheetPath, const std::string& name, const std::string& type, CueFile& file, std::string& why)
{
    std::string kind = Upper(type);
    if (kind != "BINARY" && kind != "MOTOROLA" && kind != "WAVE") {
        why = "FILE type " + type + " is not read (only BINARY, MOTOROLA and WAVE)";
        return false;
    }
    std::string rel = name;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::string full = rel.front() == '/' ? rel : FolderOf(sheetPath) + rel;
    std::string opened = full;
    UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
    int err = fd.get() < 0 ? errno : 0;
    // Sheets written elsewhere name their files by a path of that machine
    // ("C:\Rips\disc.bin"); the file is then looked for beside the sheet.
    std::vector<std::string> several;
    for (const std::string& folder : {FolderOf(full), FolderOf(sheetPath)}) {
        if (fd.get() >= 0 || err != ENOENT || !several.empty())
            break;
        std::string other = FindBeside(folder, full.substr(FolderOf(full).size()), kind == "WAVE", several);
        if (!other.empty()) {
            fd = UniqueFd(::open(other.c_str(), O_RDONLY | O_CLOEXEC));
            err = fd.get() < 0 ? errno : 0;
            opened = other;
        }
    }
    struct stat st { };
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) != 0)
        err = errno;
    if (fd.get() < 0 || err != 0) {
        why = "cannot open FILE \"" + name + "\": " + std::strerror(err);
        for (std::size_t i = 0; i < several.size(); ++i)
            why += (i == 0 ? "; beside the sheet are " : i + 1 < several.size() ? ", " : " and ") + several[i];
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "FILE \"" + name + "\" is not a regular file";
        return false;
    }
    file.name = name;
    file.fd = std::move(fd);
    file.bytes = static_cast<std::uint64_t>(st.st_size);
    file.swapBytes = kind == "MOTOROLA";
    if (kind != "WAVE" || FindPlainWaveData(file))
        return true;
    file.decoded = DecodedAudio::Open(file.fd.get(), opened.substr(FolderOf(opened).size()), why);
    if (!file.decoded)
        return false;
    file.bytes = file.decoded->Bytes();
    return true;
}

// The sectors of a plain WAVE file are the bytes of its data chunk when it
// holds CD audio as 16-bit PCM; every other file of a WAVE line is decoded.
bool CueDisc::FindPlainWaveData(CueFile& file)
{
    auto readAt = [&](std::uint64_t at, void* out, std::size_t n) {
        return at + n <= file.bytes
            && ::pread(file.fd.get(), out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    };
    auto le32 = [](const std::uint8_t* p) {
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
    };
    std::uint8_t head[12];
    if (!readAt(0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool cdAudio = false;
    for (std::uint64_t at = 12;;) {
        std::uint8_t chunk[8];
        if (!readAt(at, chunk, sizeof chunk))
            return false;
        std::uint64_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            std::uint8_t fmt[16];
            cdAudio = size >= 16 && readAt(at + 8, fmt, sizeof fmt) && fmt[0] == 1 && fmt[1] == 0 && fmt[2] == 2
                && fmt[3] == 0 && le32(fmt + 4) == 44100 && fmt[14] == 16 && fmt[15] == 0;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!cdAudio)
                return false;
            file.dataOffset = at + 8;
            file.bytes = std::min<std::uint64_t>(size, file.bytes - file.dataOffset);
            return true;
        }
        at += 8 + size + (size & 1); // chunks start at even offsets
    }
}

bool CueDisc::Parse(const std::string& path, const std::string& text, std::string& error)
{
    using Handler = bool (CueDisc::*)(const Line&, std::string&);
    static const struct {
        const char* command;
        Handler handler;
    } kCommands[] = {
        {"FILE", &CueDisc::OnFile},
        {"TRACK", &CueDisc::OnTrack},
        {"INDEX", &CueDisc::OnIndex},
        {"PREGAP", &CueDisc::OnPregap},
        {"FLAGS", &CueDisc::OnFlags},
        {"POSTGAP", &CueDisc::OnPostgap},
        // Texts about the disc and its tracks: kept as their tags.
        {"REM", &CueDisc::OnText},
        {"CATALOG", &CueDisc::OnText},
        {"CDTEXTFILE", &CueDisc::OnText},
        {"PERFORMER", &CueDisc::OnText},
        {"TITLE", &CueDisc::OnText},
        {"SONGWRITER", &CueDisc::OnText},
        {"ISRC", &CueDisc::OnText},
        {"COMPOSER", &CueDisc::OnText},
        {"ARRANGER", &CueDisc::OnText},
        {"MESSAGE", &CueDisc::OnText},
    };
    m_path = path;
    std::string sheetName = path.substr(FolderOf(path).size());
    Line line;
    auto fail = [&](const std::string& why) {
        error = sheetName + " line " + std::to_string(line.number) + ": " + why;
        return false;
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        line.text = Trim(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
        pos = eol == std::string::npos ? text.size() : eol + 1;
        ++line.number;
        if (line.text.empty())
            continue;
        line.words = Words(line.text);
        std::string command = Upper(line.words[0]);
        Handler handler = nullptr;
        for (const auto& c : kCommands)
            if (command == c.command)
                handler = c.handler;
        if (!handler)
            return fail("unknown command " + line.words[0]);
        std::string why;
        if (!(this->*handler)(line, why))
            return fail(why);
    }
    ++line.number;
    if (m_sheet.empty())
        return fail("no TRACK in the sheet");
    if (!m_fileHasTrack)
        return fail("FILE without a TRACK after it");
    if (!m_sheet.back().index1)
        return fail("TRACK " + std::to_string(m_sheet.back().track.number) + " has no INDEX 01");
    if (!Lay(sheetName, error))
        return false;
    TakeFileTexts();
    return true;
}

SheetTrack* CueDisc::CurrentTrack() { return m_sheet.empty() ? nullptr : &m_sheet.back(); }

int CueDisc::CurrentFile() const { return static_cast<int>(m_files.size()) - 1; }

// FLAGS and PREGAP belong to a track of the current file before its INDEX lines.
SheetTrack* CueDisc::OpeningTrack()
{
    SheetTrack* track = CurrentTrack();
    return track && track->file == CurrentFile() && !track->anyIndex ? track : nullptr;
}

bool CueDisc::OnFile(const Line& line, std::string& why)
{
    if (!m_fileHasTrack)
        return Refuse(why, "FILE without a TRACK before it");
    std::string rest = Trim(line.text.substr(4));
    std::string name, type;
    if (!rest.empty() && rest.front() == '"') {
        std::size_t close = rest.find('"', 1);
        if (close == std::string::npos)
            return Refuse(why, "FILE name without its closing quote");
        name = rest.substr(1, close - 1);
        type = Trim(rest.substr(close + 1));
    } else {
        std::size_t space = rest.find_last_of(" \t");
        if (space != std::string::npos) {
            name = Trim(rest.substr(0, space));
            type = rest.substr(space + 1);
        }
    }
    if (name.empty() || type.empty() || type.find_first_of(" \t") != std::string::npos)
        return Refuse(why, "FILE needs a name and a type");
    // A track may have its INDEX 00 at the end of one file and its INDEX 01
    // in the next.
    const SheetTrack* track = CurrentTrack();
    if (track && !track->index1 && !track->index0)
        return Refuse(why, "TRACK " + std::to_string(track->track.number) + " has no INDEX 01");
    CueFile file;
    if (!OpenFile(m_path, name, type, file, why))
        return false;
    m_files.push_back(std::move(file));
    m_fileHasTrack = false;
    return true;
}

bool CueDisc::OnTrack(const Line& line, std::string& why)
{
    const std::vector<std::string>& words = line.words;
    if (m_files.empty())
        return Refuse(why, "TRACK before any FILE");
    if (words.size() != 3)
        return Refuse(why, "TRACK needs a number and a type");
    std::optional<int> number = ParseNumber(words[1], 1, 99);
    if (!number)
        return Refuse(why, "bad track number " + words[1]);
    if (!m_sheet.empty()) {
        if (!m_sheet.back().index1)
            return Refuse(why, "TRACK " + std::to_string(m_sheet.back().track.number) + " has no INDEX 01");
        if (*number != m_sheet.back().track.number + 1)
            return Refuse(
                why, "TRACK " + words[1] + " does not follow TRACK " + std::to_string(m_sheet.back().track.number));
    }
    std::string type = Upper(words[2]);
    SheetTrack t;
    t.track.number = *number;
    t.file = CurrentFile();
    t.line = line.number;
    if (type == "MODE1/2352" || type == "MODE2/2352")
        t.track.control = 0x04;
    else if (type != "AUDIO")
        return Refuse(why, "track type " + words[2] + " is not read (only AUDIO, MODE1/2352 and MODE2/2352)");
    m_sheet.push_back(t);
    m_fileHasTrack = true;
    return true;
}

bool CueDisc::OnIndex(const Line& line, std::string& why)
{
    const std::vector<std::string>& words = line.words;
    SheetTrack* track = CurrentTrack();
    int currentFile = CurrentFile();
    if (!track || (track->file != currentFile && track->index1))
        return Refuse(why, "INDEX outside a TRACK");
    if (words.size() != 3)
        return Refuse(why, "INDEX needs a number and a time");
    std::optional<int> number = ParseNumber(words[1], 0, 99);
    std::optional<std::uint32_t> at = ParseMsf(words[2]);
    if (!number)
        return Refuse(why, "bad index number " + words[1]);
    if (!at)
        return Refuse(why, "bad time " + words[2] + " (mm:ss:ff)");
    if (track->file != currentFile) {
        if (*number != 1)
            return Refuse(why, "INDEX " + words[1] + " outside a TRACK");
        // Its pregap lies in the file before; the track starts here.
        track->file = currentFile;
        track->index0.reset();
        m_fileHasTrack = true;
    }
    // Earlier tracks of the same file must not start later.
    for (const SheetTrack& other : m_sheet)
        if (&other != track && other.file == track->file && other.index1 && *other.index1 > *at)
            return Refuse(why, "INDEX lies before the start of TRACK " + std::to_string(other.track.number));
    if (*number == 0) {
        if (track->anyIndex)
            return Refuse(why, "INDEX 00 must come first in its TRACK");
        track->index0 = at;
    } else if (*number == 1) {
        if (track->index1)
            return Refuse(why, "second INDEX 01");
        if (track->index0 && *track->index0 > *at)
            return Refuse(why, "INDEX 01 lies before INDEX 00");
        track->index1 = at;
    } else if (!track->index1 || *at < *track->index1) {
        return Refuse(why, "INDEX " + words[1] + " before INDEX 01");
    }
    track->anyIndex = true;
    return true;
}

bool CueDisc::OnPregap(const Line& line, std::string& why)
{
    SheetTrack* opening = OpeningTrack();
    if (!opening)
        return Refuse(why, "PREGAP belongs before the INDEX lines of a TRACK");
    std::optional<std::uint32_t> gap = line.words.size() == 2 ? ParseMsf(line.words[1]) : std::nullopt;
    if (!gap)
        return Refuse(why, "PREGAP needs a time (mm:ss:ff)");
    opening->pregap = *gap;
    return true;
}

bool CueDisc::OnFlags(const Line& line, std::string& why)
{
    SheetTrack* opening = OpeningTrack();
    if (!opening)
        return Refuse(why, "FLAGS belongs before the INDEX lines of a TRACK");
    for (std::size_t i = 1; i < line.words.size(); ++i) {
        std::string flag = Upper(line.words[i]);
        if (flag == "DCP")
            opening->track.control |= 0x02;
        else if (flag == "PRE")
            opening->track.control |= 0x01;
        else if (flag == "4CH")
            opening->track.control |= 0x08;
        else if (flag != "SCMS")
            return Refuse(why, "unknown flag " + line.words[i]);
    }
    return true;
}

bool CueDisc::OnPostgap(const Line&, std::string& why) { return Refuse(why, "POSTGAP is not supported"); }

// TITLE "Some \"quoted\" title" or TITLE words: the text between the outer
// quotes, or the rest of the line. A REM names its field first (REM DATE
// 1999, REM GENRE "Rock"); REMs that are no tags are comments of the sheet.
bool CueDisc::OnText(const Line& line, std::string&)
{
    const SheetTrack* track = CurrentTrack();
    KeepText(line, track ? track->track.number : 0);
    return true;
}

void CueDisc::KeepText(const Line& line, int track)
{
    static const struct {
        const char* command;
        const char* tag;
    } kTexts[] = {
        {"TITLE", "title"},
        {"PERFORMER", "artist"},
        {"SONGWRITER", "composer"},
        {"COMPOSER", "composer"},
        {"ISRC", "isrc"},
        {"CATALOG", "catalog"},
        {"MESSAGE", "comment"},
        {"REM DATE", "date"},
        {"REM GENRE", "genre"},
        {"REM COMMENT", "comment"},
        {"REM COMPOSER", "composer"},
        {"REM DISCNUMBER", "disc"},
        {"REM TOTALDISCS", "disctotal"},
    };
    std::string command = Upper(line.words[0]);
    std::size_t skip = line.words[0].size();
    if (command == "REM" && line.words.size() > 1) {
        command += " " + Upper(line.words[1]);
        skip = line.text.find(line.words[1], skip) + line.words[1].size();
    }
    for (const auto& t : kTexts) {
        if (command != t.command)
            continue;
        std::string value = Trim(line.text.substr(skip));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        else if (!value.empty() && value.front() == '"')
            value = value.substr(1);
        m_texts[track].SetDefault(t.tag, value);
    }
}

// A compressed image often carries tags of its own (a FLAC file's Vorbis
// comments, the whole sheet of the disc in a CUESHEET comment); they say
// what the sheet does not. A file of one track describes that track; a file
// of several, the disc.
void CueDisc::TakeFileTexts()
{
    for (int f = 0; f < static_cast<int>(m_files.size()); ++f) {
        const CueFile& file = m_files[static_cast<std::size_t>(f)];
        if (!file.decoded)
            continue;
        qx::tags::TagList own;
        for (const auto& [key, value] : file.decoded->Metadata()) {
            if (Upper(key) != "CUESHEET") {
                own.Set(key, value);
                continue;
            }
            int track = 0;
            Line line;
            for (std::size_t pos = 0; pos < value.size();) {
                std::size_t eol = value.find('\n', pos);
                line.text = Trim(value.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
                pos = eol == std::string::npos ? value.size() : eol + 1;
                line.words = Words(line.text);
                if (line.words.empty())
                    continue;
                if (Upper(line.words[0]) == "TRACK")
                    track = line.words.size() > 1 ? ParseNumber(line.words[1], 1, 99).value_or(0) : 0;
                else
                    KeepText(line, track);
            }
        }
        const SheetTrack* only = nullptr;
        int count = 0;
        for (const SheetTrack& t : m_sheet)
            if (t.file == f && ++count == 1)
                only = &t;
        qx::tags::TagList& disc = m_texts[0];
        disc.SetDefault("title", own.Get("album"));
        disc.SetDefault("artist", own.Has("album_artist") || count == 1 ? own.Get("album_artist") : own.Get("artist"));
        for (const char* name : {"date", "genre", "comment", "catalog", "disc", "disctotal"})
            disc.SetDefault(name, own.Get(name));
        qx::tags::TagList& texts = count == 1 ? m_texts[only->track.number] : disc;
        if (count == 1)
            for (const char* name : {"title", "artist", "isrc"})
                texts.SetDefault(name, own.Get(name));
        texts.SetDefault("composer", own.Get("composer"));
    }
    // Tags that were asked for and not there leave no empty entries.
    for (auto it = m_texts.begin(); it != m_texts.end();)
        it = it->second.Empty() ? m_texts.erase(it) : std::next(it);
}

// Places the files one after another and the tracks in them.
bool CueDisc::Lay(const std::string& sheetName, std::string& error)
{
    std::uint64_t at = 0;
    for (int f = 0; f < static_cast<int>(m_files.size()); ++f) {
        const CueFile& file = m_files[static_cast<std::size_t>(f)];
        std::uint64_t claimed = (file.bytes + kFrameBytes - 1) / kFrameBytes;
        std::uint64_t pos = 0;
        for (SheetTrack& t : m_sheet) {
            if (t.file != f)
                continue;
            std::uint64_t index1 = *t.index1;
            // A track that starts where its file has ended still has a frame
            // to fail on, so that it cannot rip as empty.
            claimed = std::max(claimed, index1 + 1);
            if (t.pregap > 0) {
                if (index1 > pos)
                    m_segments.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(index1 - pos), f,
                        pos * kFrameBytes});
                at += index1 - pos;
                pos = index1;
                m_segments.push_back({static_cast<std::uint32_t>(at), t.pregap, -1, 0});
                at += t.pregap;
            }
            t.track.start = static_cast<std::uint32_t>(at + (index1 - pos));
            if (at + (index1 - pos) >= kMaxDiscBlocks) {
                error = sheetName + " line " + std::to_string(t.line) + ": the track lies beyond 99:59:74";
                return false;
            }
        }
        if (claimed > pos)
            m_segments.push_back(
                {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(claimed - pos), f, pos * kFrameBytes});
        at += claimed - pos;
        if (at > kMaxDiscBlocks) {
            error = sheetName + ": the disc is longer than 99:59:74";
            return false;
        }
    }
    for (const SheetTrack& t : m_sheet)
        m_tracks.push_back(t.track);
    m_leadOut = static_cast<std::uint32_t>(at);
    return true;
}

bool CueDisc::CopyFrames(std::uint32_t lba, std::uint32_t frames, int outFd, const CopySeen* seen, std::string& error)
{
    auto seg = SegmentFrom(lba);
    if (seg == m_segments.end()) {
        error = "block " + std::to_string(lba) + " is on no file";
        return false;
    }
    while (frames > 0) {
        if (seg == m_segments.end() || lba < seg->start || lba >= seg->start + seg->frames || seg->file < 0) {
            error = "block " + std::to_string(lba) + " is not stored as it is read";
            return false;
        }
        const CueFile& file = m_files[static_cast<std::size_t>(seg->file)];
        std::uint32_t n = std::min(frames, seg->start + seg->frames - lba);
        std::uint64_t offset = seg->offset + static_cast<std::uint64_t>(lba - seg->start) * kFrameBytes;
        std::uint64_t bytes = static_cast<std::uint64_t>(n) * kFrameBytes;
        if (file.swapBytes || file.decoded || offset + bytes > file.bytes) {
            error = "\"" + file.name + "\" is not stored as it is read";
            return false;
        }
        int err = 0;
        if (!CopyBytes(file.fd.get(), file.dataOffset + offset, bytes, outFd, lba, seen, err)) {
            error = "cannot copy from \"" + file.name + "\": " + (err ? std::strerror(err) : "end of file");
            return false;
        }
        lba += n;
        frames -= n;
        ++seg;
    }
    return true;
}

bool CueDisc::ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error)
{
    auto seg = SegmentFrom(lba);
    if (seg == m_segments.end()) {
        error = "block " + std::to_string(lba) + " is on no file";
        return false;
    }
    while (frames > 0) {
        if (seg == m_segments.end() || lba < seg->start || lba >= seg->start + seg->frames) {
            error = "block " + std::to_string(lba) + " is on no file";
            return false;
        }
        std::uint32_t n = std::min(frames, seg->start + seg->frames - lba);
        std::size_t bytes = static_cast<std::size_t>(n) * kFrameBytes;
        if (seg->file < 0) {
            std::memset(out, 0, bytes);
        } else {
            const CueFile& file = m_files[static_cast<std::size_t>(seg->file)];
            std::uint64_t offset = seg->offset + static_cast<std::uint64_t>(lba - seg->start) * kFrameBytes;
            // A file cut inside its last sector (a cut download) still
            // holds most of it: the rest of that sector is silence. A sheet
            // that places more sectors beyond it is not read that way.
            std::size_t have = bytes;
            std::uint64_t segmentEnd = seg->offset + static_cast<std::uint64_t>(seg->frames) * kFrameBytes;
            if (offset + bytes > file.bytes && segmentEnd - file.bytes < kFrameBytes) {
                have = static_cast<std::size_t>(file.bytes - offset);
                std::memset(out + have, 0, bytes - have);
                QxAddWarning(("\"" + file.name + "\" ends early, " + std::to_string(have % kFrameBytes)
                    + " bytes into block " + std::to_string(lba + n - 1)
                    + " (the image is cut short); the rest of that block is ripped as silence")
                                 .c_str());
            } else if (offset + bytes > file.bytes) {
                error = "\"" + file.name + "\" ends at byte " + std::to_string(file.bytes) + ", before block "
                    + std::to_string(lba + n - 1) + " that the cue sheet places in it";
                return false;
            }
            int err = 0;
            if (file.decoded) {
                if (!file.decoded->Read(offset, out, have, error))
                    return false;
            } else if (!ReadAll(file.fd.get(), out, have, file.dataOffset + offset, err)) {
                error = "cannot read \"" + file.name + "\": " + (err ? std::strerror(err) : "end of file");
                return false;
            }
            if (file.swapBytes)
                for (std::size_t i = 0; i + 1 < bytes; i += 2)
                    std::swap(out[i], out[i + 1]);
        }
        out += bytes;
        lba += n;
        frames -= n;
        ++seg;
    }
    return true;
}

} // namespace

std::unique_ptr<Disc> OpenCueSheet(const std::string& path, std::string& error)
{
    auto disc = std::make_unique<CueDisc>();
    if (!disc->Load(path, error))
        return nullptr;
    return disc;
}

} // namespace qx::akrip
