/*
 * Rips the audio tracks of one disc in stages that each may end the run with an exit status: read
 * the disc, plan outcomes and names, make folders, rip, then write the log. The stages pass their
 * results on through m_record, where a track's outcome decides what later stages do with it.
 * Checksums come either from TrackTap, which listens while a track is converted, or from
 * FileChecksums, which reads the finished file back in the background until Settle collects the
 * result. With verification on, each new rip is also compared with separate reads of the disc and
 * made again when they differ.
 */
#include "DiscRip.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "CdDisc.h"
#include "Command.h"
#include "FileChecksums.h"
#include "Json.h"
#include "NameTemplate.h"
#include "Progress.h"
#include "RipChecksums.h"
#include "RipLog.h"
#include "RunFiles.h"
#include "StopSignals.h"
#include "VerifyRead.h"
#include "akrip/akrip.h"
#include "akrip/tags.h"
#include "win32/kernel32.h"

namespace quenlix {
namespace {

// CD audio has 44100 stereo samples and 75 frames a second, so a frame holds 44100 / 75 = 588
// samples of 4 bytes, 2352 bytes in all.
constexpr DWORD kSamplesPerFrame = 588;
// A verified track gets at most this many reads of its own, and as many rips.
constexpr int kVerifyRounds = 3;

// The names a template may use. Plan copies the same fields from the disc's tags, except track,
// which is taken from the track number.
const std::vector<std::string> kFields = {"track", "title", "artist", "album", "album_artist", "disc"};

// Sees the audio the ripper reads through the CD library, for one track at
// a time, in order; what it reads of other blocks (or out of order) is no
// part of the track's checksums. Large pieces (an image's kernel copies)
// are summed by two threads, the CRC on the reading one and the
// AccurateRip sums on a helper, so the rip waits for one of them only.
class TrackTap {
public:
    // m_helper is the last member, so the lock, the conditions and the job fields exist before its
    // thread starts to use them. Keep it last when adding members.
    TrackTap(char letter, DWORD start, DWORD frames, bool bFirst, bool bLast)
        : m_letter(letter)
        , m_start(start)
        , m_next(start)
        , m_end(start + frames)
        , m_sums(static_cast<std::uint64_t>(frames) * kSamplesPerFrame, bFirst, bLast)
        , m_helper([this] { Help(); })
    {
        QxCdSetAudioTap(&TrackTap::OnAudio, this);
    }
    ~TrackTap()
    {
        // The tap is cleared before the helper is told to quit: a piece handed over after that
        // would leave OnAudio waiting for an answer that never comes.
        QxCdSetAudioTap(nullptr, nullptr);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bQuit = true;
        }
        m_wake.notify_all();
        m_helper.join();
    }
    TrackTap(const TrackTap&) = delete;
    TrackTap& operator=(const TrackTap&) = delete;

    // Whether every frame of the track was seen, once and in order.
    bool Complete()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // m_next moves only past accepted pieces, so reaching m_end means there was no gap. Frames
        // read a second time no longer start at m_next and set m_bBroken instead.
        return !m_bBroken && m_next == m_end;
    }
    TrackChecksums Sums()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sums;
    }

private:
    // 262144 bytes are about 111.5 frames, so a piece of 112 frames or more is shared with the
    // helper and one of 111 or fewer is summed here.
    static constexpr std::size_t kSharedBytes = 256 * 1024;

    // On the ripper's worker thread; calls are serialised by the library.
    static void OnAudio(void* context, char letter, DWORD first, DWORD frames, const BYTE* data)
    {
        auto* self = static_cast<TrackTap*>(context);
        std::size_t bytes = static_cast<std::size_t>(frames) * CD_FRAME_BYTES;
        std::unique_lock<std::mutex> lock(self->m_lock);
        // For a track of frames 1000 to 1499, pieces ending at 1000 or starting at 1500 are
        // ignored. A piece of 20 frames from 990 reaches into the track but does not start at
        // m_next, so it breaks the sums; pieces are not cut to fit.
        if (letter != self->m_letter || first >= self->m_end || first + frames <= self->m_start)
            return;
        if (first != self->m_next || first + frames > self->m_end) {
            self->m_bBroken = true;
            return;
        }
        self->m_next += frames;
        if (bytes < kSharedBytes) {
            self->m_sums.Add(data, bytes);
            return;
        }
        // Both threads now work on m_sums without the lock, so AddCrc and AddAccurateRip must not
        // change anything they share.
        self->m_job = data;
        self->m_jobBytes = bytes;
        lock.unlock();
        self->m_wake.notify_all();
        self->m_sums.AddCrc(data, bytes);
        lock.lock();
        // The helper may still be reading data, which belongs to the caller, so this call cannot
        // return before m_job is null again.
        self->m_done.wait(lock, [self] { return self->m_job == nullptr; });
    }

    void Help()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_bQuit || m_job != nullptr; });
            // A pending job goes before m_bQuit, so that an OnAudio waiting for it is answered
            // before the thread ends.
            if (m_job == nullptr)
                return;
            // m_job stays set while the helper works; clearing it is what tells OnAudio that the
            // piece is done.
            const BYTE* data = m_job;
            std::size_t bytes = m_jobBytes;
            lock.unlock();
            m_sums.AddAccurateRip(data, bytes);
            lock.lock();
            m_job = nullptr;
            m_done.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake, m_done;
    char m_letter;
    DWORD m_start, m_next, m_end;
    bool m_bBroken = false;
    bool m_bQuit = false;
    TrackChecksums m_sums;
    const BYTE* m_job = nullptr; // the piece the helper sums, until it is done
    std::size_t m_jobBytes = 0;
    std::thread m_helper;
};

// "2-5,7" as track numbers; false with `error` when it is not that.
bool ParseSelection(const std::string& text, std::set<int>& out, std::string& error)
{
    // "2-5,7" gives the items "2-5" and "7", and so 2, 3, 4, 5 and 7. The test is <= so that an
    // empty text or the end of "3," still yields an empty item, which is refused. Repeated tracks
    // merge in the set.
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        std::size_t dash = item.find('-');
        std::string a = item.substr(0, dash), b = dash == std::string::npos ? a : item.substr(dash + 1);
        // Gives 0 for whatever is no number of one or two digits, which the range test then
        // refuses. The length limit also keeps std::stoi from overflowing; in "2-3-4" the second
        // half is "3-4" and gives 0.
        auto number = [](const std::string& s) {
            return !s.empty() && s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos ? std::stoi(s)
                                                                                                         : 0;
        };
        int first = number(a), last = number(b);
        if (first < 1 || last < 1 || last < first) {
            error = "the selection " + text + " is not a list of tracks from 1 to 99 (say 2-5,7)";
            return false;
        }
        for (int n = first; n <= last; ++n)
            out.insert(n);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return true;
}

// The folder "." adds no prefix, and "out" and "out/" both give "out/name". The folder must not be
// empty, as its last character is looked at.
std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "." ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

// What a field brings into a name when the track's tags say nothing.
NameFields FieldsOf(const RippedTrack& t)
{
    // Works on a copy, so the record keeps only what the disc said. An untagged track 3 gets the
    // title "Track 03"; album_artist comes last because it falls back on the artist, which may
    // itself be a default.
    NameFields f = t.tags;
    f["track"] = std::to_string(t.number);
    char number[16];
    std::snprintf(number, sizeof number, "Track %02d", t.number);
    const std::pair<const char*, std::string> defaults[]
        = {{"title", number}, {"artist", "Unknown Artist"}, {"album", "Unknown Album"}, {"disc", "1"}};
    for (const auto& [key, value] : defaults)
        if (f[key].empty())
            f[key] = value;
    if (f["album_artist"].empty())
        f["album_artist"] = f["artist"];
    return f;
}

// Writes text under path, complete or not at all.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error)
{
    // The text is written to a staged file and renamed over path at the end, so a failed write
    // leaves an older file at path as it was.
    std::string staged = StageBeside(path, error);
    if (staged.empty())
        return false;
    std::FILE* f = std::fopen(staged.c_str(), "wx");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // errno is saved before fclose can change it. Buffered text may fail to reach the disk only in
    // fclose, so its result counts too, but it does not replace the error of an earlier failed
    // write.
    int err = errno;
    if (f && std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(staged.c_str(), path.c_str()) == 0)
        return true;
    // If ok still holds here, it was the rename that failed and errno is its own; this must be
    // read before the unlink.
    err = ok ? errno : err;
    ::unlink(staged.c_str());
    error = "cannot write " + path + ": " + std::strerror(err);
    return false;
}

bool IsJson(const DiscRipOptions& o) { return o.convert.nProgress == ProgressMode::Json; }
bool IsQuiet(const DiscRipOptions& o) { return o.convert.nProgress == ProgressMode::Quiet; }

// Callers build both forms of a message and at most one is printed. The text line is flushed at
// once, so it shows before a long conversion starts even when stdout is a pipe.
void Note(const DiscRipOptions& o, const std::string& text, const JsonObject& json)
{
    if (IsJson(o)) {
        WriteJsonObject(stdout, json.Members());
    } else if (!IsQuiet(o)) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
}

// Meant for one Run per object, since Plan appends to m_record without clearing it first.
class DiscRipper {
public:
    DiscRipper(char letter, const DiscRipOptions& options)
        : m_letter(letter)
        , m_options(options)
    {
    }

    int Run()
    {
        Disc disc;
        int status = CheckDisc(m_letter, disc);
        if (status != kExitOk)
            return status;
        m_record.drive = std::string(1, m_letter) + ":";
        m_record.target = disc.target;
        m_record.format = m_options.format;
        m_record.bVerify = m_options.bVerify;
        // The lead-out is the first frame after the last track: a last track at 200000 with 15000
        // frames puts it at 215000.
        m_record.leadOut = disc.tracks.empty() ? 0 : disc.tracks.back().start + disc.tracks.back().length;
        // A WAV file copied from an image holds exactly what was read.
        m_bSumFiles = ::strcasecmp(m_options.format.c_str(), "wav") == 0 && IsDiscImage(m_letter);
        // Planning goes first because MakeFolders needs the file names, and because a refused plan
        // then leaves no new folders behind.
        if ((status = Plan(disc)) != kExitOk)
            return status;
        if ((status = MakeFolders()) != kExitOk)
            return status;
        return Rip();
    }

private:
    int Plan(const Disc& disc)
    {
        std::set<int> wanted;
        std::string error;
        if (!m_options.selection.empty() && !ParseSelection(m_options.selection, wanted, error)) {
            PrintError("rip: " + error);
            return kExitUsage;
        }
        // Tracks outside the selection are recorded too, as RipOnce finds the first and the last
        // audio track from the whole list. The list must not grow after this loop: m_summing uses
        // the addresses of its elements as keys.
        for (const TrackRow& row : disc.tracks) {
            RippedTrack t;
            t.number = row.number;
            t.start = row.start;
            t.length = row.length;
            t.bAudio = row.audio;
            m_record.tracks.push_back(t);
        }
        std::string missing;
        // One absent track stops the whole rip: "11-14" on a disc with tracks 1 to 12 collects
        // "13, 14" and nothing is ripped.
        for (int n : wanted)
            if (std::none_of(disc.tracks.begin(), disc.tracks.end(), [n](const TrackRow& r) { return r.number == n; }))
                missing += (missing.empty() ? "" : ", ") + std::to_string(n);
        if (!missing.empty()) {
            std::string has = disc.tracks.empty() ? std::string("no tracks")
                : disc.tracks.size() == 1         ? "only track " + std::to_string(disc.tracks.front().number)
                                                  : "tracks " + std::to_string(disc.tracks.front().number) + " to "
                    + std::to_string(disc.tracks.back().number);
            PrintError("rip: the disc in " + m_record.drive + " has no track " + missing + "; it has " + has
                + " (see quenlix drives)");
            return kExitNoToc;
        }

        bool bTitles = false;
        for (RippedTrack& t : m_record.tracks) {
            if (!wanted.empty() && !wanted.count(t.number))
                continue;
            // From here on NotRun marks a track still to be ripped; naming, folder making and
            // ripping pass over any other outcome.
            t.outcome = !t.bAudio || t.length == 0 ? TrackOutcome::Data : TrackOutcome::NotRun;
            if (t.outcome == TrackOutcome::Data && t.bAudio)
                t.reason = "it holds no audio (0 blocks)";
            // Names come from what the disc's sheet or CD-Text says; a disc
            // that says nothing gives numbered names.
            qx::tags::TagList tags;
            // A failed tag read does not stop the rip. The track's tags stay empty and FieldsOf
            // fills the gaps.
            if (t.outcome == TrackOutcome::NotRun && qx::akrip::ReadCdTrackTags(m_letter, t.number, tags, error))
                for (const std::string& field : kFields)
                    if (field != "track" && tags.Has(field))
                        t.tags[field] = tags.Get(field);
            bTitles = bTitles || (t.tags.count("title") && !t.tags.at("title").empty());
        }
        NameTemplate name;
        // One titled track is enough to use titles for the whole disc. An untitled track 5 among
        // them becomes "05 - Track 05", while a disc without titles gives "Track05".
        std::string text = !m_options.nameTemplate.empty() ? m_options.nameTemplate
            : bTitles                                      ? "{track:02} - {title}"
                                                           : "Track{track:02}";
        if (!name.Parse(text, kFields, error)) {
            PrintError("rip: " + error);
            return kExitUsage;
        }
        // Every name is known before anything runs: two tracks of one name,
        // or one that exists, stop the rip here.
        std::map<std::string, int> taken = {{"rip.log", 0}, {"rip.cue", 0}, {"rip.json", 0}};
        int nAudio = 0;
        for (RippedTrack& t : m_record.tracks) {
            if (t.outcome != TrackOutcome::NotRun)
                continue;
            ++nAudio;
            t.file = name.Expand(FieldsOf(t)) + "." + m_options.format;
            // emplace leaves an existing entry alone, so it->second is the earlier owner of the
            // name: 0 for the rip's own files, otherwise a track number.
            auto [it, bNew] = taken.emplace(t.file, t.number);
            if (!bNew && it->second == 0) {
                PrintError("rip: track " + std::to_string(t.number) + " would be written to "
                    + Join(m_options.folder, t.file) + ", which the rip's log or cue sheet takes (see --name)");
                return kExitRefused;
            }
            if (!bNew) {
                PrintError("rip: tracks " + std::to_string(it->second) + " and " + std::to_string(t.number)
                    + " would both be written to " + Join(m_options.folder, t.file)
                    + " (give --name a template with {track})");
                return kExitRefused;
            }
        }
        if (nAudio == 0) {
            PrintError("rip: the disc in " + m_record.drive + " has no audio track to rip"
                + (wanted.empty() ? "" : " among " + m_options.selection));
            return kExitFileIo;
        }
        if (m_options.convert.bSkipExisting) {
            // A re-run finishes what is missing; the log and the cue sheet
            // are this run's.
            for (RippedTrack& t : m_record.tracks) {
                // lstat also finds a symbolic link whose target is gone, so such a link counts as
                // an existing file here and in the check below.
                struct stat st = {};
                if (t.outcome == TrackOutcome::NotRun && ::lstat(Join(m_options.folder, t.file).c_str(), &st) == 0)
                    t.outcome = TrackOutcome::Kept;
            }
        } else if (!m_options.convert.bOverwrite) {
            for (const auto& [file, number] : taken) {
                std::string path = Join(m_options.folder, file);
                struct stat st = {};
                // WriteLog writes rip.json only in JSON mode, so an old one is in the way only
                // then. The log, the cue sheet and the tracks always count.
                if ((number != 0 || file != "rip.json" || IsJson(m_options)) && ::lstat(path.c_str(), &st) == 0) {
                    PrintError("rip: " + path + " exists (give --overwrite to replace it)");
                    return kExitRefused;
                }
            }
        }
        return kExitOk;
    }

    int MakeFolders()
    {
        // The output folder is in the set even when no track needs it, since the log goes there. A
        // template with a slash in it adds subfolders, each of them once.
        std::set<std::string> folders = {m_options.folder};
        for (const RippedTrack& t : m_record.tracks)
            if (t.outcome == TrackOutcome::NotRun)
                folders.insert(std::filesystem::path(Join(m_options.folder, t.file)).parent_path().string());
        for (const std::string& folder : folders) {
            // With the folder ".", a plain file name has no parent path; the current folder is
            // already in the set as ".".
            if (folder.empty())
                continue;
            std::error_code ec;
            // This gives no error for a folder that already exists, so the checks below look at
            // the folder itself and not at whether it was made.
            std::filesystem::create_directories(folder, ec);
            struct stat st = {};
            if (ec || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                PrintError("rip: cannot make the output folder " + folder + ": "
                    + (ec ? ec.message() : std::string("a file is in its place")));
                return kExitRefused;
            }
            // Creating a file in a folder takes both write and search permission on it.
            if (::access(folder.c_str(), W_OK | X_OK) != 0) {
                PrintError("rip: the output folder " + folder + " cannot be written: " + std::strerror(errno));
                return kExitRefused;
            }
        }
        return kExitOk;
    }

    // One rip of track t into its file; the checksums of what was read,
    // at once or (from the file) once Settle(t) has them.
    int RipOnce(ConversionRun& run, RippedTrack& t, bool bOverwrite)
    {
        // AccurateRip leaves out samples at the start of the first track and at the end of the
        // last one. A data track after the music does not count: with audio tracks 1 to 11 and
        // data track 12, track 11 is the last.
        bool bFirst = &t == &m_record.tracks.front();
        bool bLast = true;
        for (const RippedTrack& later : m_record.tracks)
            if (&later > &t && later.bAudio)
                bLast = false;
        char source[32];
        std::snprintf(source, sizeof source, "%c:/Track%02d.cda", m_letter, t.number);
        const std::string dst = Join(m_options.folder, t.file);
        // Erasing also stops and joins the threads that may still be reading the old file, before
        // Convert replaces it.
        m_summing.erase(&t); // what an earlier rip of the track left is not this file's
        t.bSums = false;
        if (m_bSumFiles) {
            int status = run.Convert(source, dst, bOverwrite);
            ++t.nRips;
            // The file is summed in the background while the caller goes on, so bSums stays false
            // until Settle(t).
            if (status == kExitOk)
                m_summing[&t] = std::make_unique<FileChecksums>(dst, t.length, bFirst, bLast);
            return status;
        }
        // The tap listens from its construction to its destruction, so it has to be alive around
        // Convert.
        TrackTap tap(m_letter, t.start, t.length, bFirst, bLast);
        int status = run.Convert(source, dst, bOverwrite);
        ++t.nRips;
        // A good exit status is not enough: if frames were skipped or read twice on the way, the
        // sums would not describe the track and are dropped.
        t.bSums = status == kExitOk && tap.Complete();
        if (t.bSums) {
            TrackChecksums sums = tap.Sums();
            t.crc = sums.Crc();
            t.v1 = sums.AccurateRipV1();
            t.v2 = sums.AccurateRipV2();
        }
        return status;
    }

    // The checksums of t's rip, when they are summed from its file.
    void Settle(RippedTrack& t)
    {
        // A track without a pending entry is left as it is, so Settle may be called again at any
        // time, as Verify and Rip both do.
        auto it = m_summing.find(&t);
        if (it == m_summing.end())
            return;
        TrackChecksums sums(0, false, false);
        std::string error;
        // Blocks until the file has been read through, and replaces the empty sums made above only
        // on success.
        t.bSums = it->second->Wait(sums, error);
        m_summing.erase(it);
        if (!t.bSums) {
            PrintError("rip: track " + std::to_string(t.number) + ": " + error);
            return;
        }
        t.crc = sums.Crc();
        t.v1 = sums.AccurateRipV1();
        t.v2 = sums.AccurateRipV2();
    }

    // The CRC32 of a read of the track's own; false when it cannot be read.
    // On a terminal the read has a bar as a rip's step has.
    bool ReadCrc(const RippedTrack& t, int round, std::uint32_t& crc)
    {
        std::unique_ptr<ProgressView> bar;
        if (ChosenMode(m_options.convert.nProgress, stdout) == ProgressMode::Bar) {
            bar = MakeProgressView(ProgressMode::Bar, stdout);
            StepInfo step;
            step.nStep = round;
            step.nSteps = kVerifyRounds;
            step.name = "verify track " + std::to_string(t.number);
            bar->StepStarted(step);
        }
        std::string error;
        bool ok = ReadTrackCrc(
            m_letter, t.start, t.length,
            [&](int percent) {
                if (bar)
                    bar->StepProgress(percent);
            },
            crc, error);
        if (bar)
            bar->StepEnded(ok, 0);
        if (!ok) {
            // A failed read is recorded as 0. Callers must go by the result, since 0 can also be a
            // real CRC.
            crc = 0;
            PrintError("rip: verifying track " + std::to_string(t.number) + ": " + error);
        }
        return ok;
    }

    // Reads the ripped track again and compares; a rip that no read agrees
    // with is made again, up to kVerifyRounds reads and rips.
    int Verify(ConversionRun& run, RippedTrack& t)
    {
        // Holds the CRC of each good read, so a later rip can agree with an earlier read without a
        // new one: rip A, read B, rip B ends as agreed after two rips and one read. With no match
        // at all, three rips and three reads are made.
        std::set<std::uint32_t> seen;
        for (int round = 1; round <= kVerifyRounds; ++round) {
            std::uint32_t crc = 0;
            bool ok = ReadCrc(t, round, crc);
            // Settling after the read lets the file be summed while the disc is read. It has to
            // come before the comparison, which needs bSums and crc.
            Settle(t);
            t.reads.push_back(crc);
            if (StopRequested())
                return kExitStopped;
            // bSums is tested as well because RipOnce clears only that flag, and crc may still
            // hold the value of an earlier rip.
            bool bAgreed = ok && t.bSums && crc == t.crc;
            Note(m_options,
                "verify track " + std::to_string(t.number) + ": read " + std::to_string(round) + " "
                    + (ok ? Hex32(crc) : "failed") + (bAgreed ? ", agrees with the rip" : ", differs from the rip"),
                JsonObject()
                    .String("event", "verify")
                    .Number("track", t.number)
                    .Number("read", round)
                    .String("crc32", ok ? Hex32(crc) : "")
                    .Bool("agreed", bAgreed));
            if (bAgreed) {
                t.verify = VerifyOutcome::Agreed;
                return kExitOk;
            }
            if (ok)
                seen.insert(crc);
            if (round == kVerifyRounds)
                break;
            // Overwriting is forced here: the file in the way is this run's own earlier rip,
            // whatever the user's option says.
            int status = RipOnce(run, t, true);
            if (status != kExitOk)
                return status;
            Settle(t);
            if (t.bSums && seen.count(t.crc)) {
                t.verify = VerifyOutcome::Agreed;
                return kExitOk;
            }
        }
        // This is no failed track: the file stays and the status is kExitOk, so Rip counts it as
        // ripped and reports it through kExitUnverified at the end.
        t.verify = VerifyOutcome::NeverAgreed;
        PrintError("rip: track " + std::to_string(t.number) + ": its reads never agreed in " + std::to_string(t.nRips)
            + " rips and " + std::to_string(t.reads.size()) + " reads; " + Join(m_options.folder, t.file)
            + " may not be exact");
        return kExitOk;
    }

    int Rip()
    {
        ConversionRun run(m_options.convert);
        int nTracks = 0, index = 0;
        // Counts only tracks to be ripped, so data tracks and kept files are not part of the "of
        // N" in the messages.
        for (const RippedTrack& t : m_record.tracks)
            nTracks += t.outcome == TrackOutcome::NotRun;
        int nFailed = 0, nUnverified = 0;
        int abort = kExitOk; // a status that every other track would share
        for (RippedTrack& t : m_record.tracks) {
            if (t.outcome == TrackOutcome::Data) {
                Note(m_options,
                    "rip: track " + std::to_string(t.number)
                        + " skipped: " + (t.reason.empty() ? std::string("a data track") : t.reason),
                    JsonObject()
                        .String("event", "skipped")
                        .Number("track", t.number)
                        .String("reason", t.reason.empty() ? "data track" : t.reason));
                continue;
            }
            if (t.outcome == TrackOutcome::Kept)
                Note(m_options,
                    "rip: track " + std::to_string(t.number) + " kept: " + Join(m_options.folder, t.file) + " exists",
                    JsonObject()
                        .String("event", "kept")
                        .Number("track", t.number)
                        .String("destination", Join(m_options.folder, t.file)));
            // After an abort the loop still runs on, so later data and kept tracks are reported
            // while those to be ripped stay NotRun.
            if (t.outcome != TrackOutcome::NotRun || StopRequested() || abort != kExitOk)
                continue;
            ++index;
            std::string dst = Join(m_options.folder, t.file);
            Note(m_options,
                "rip: track " + std::to_string(t.number) + " (" + std::to_string(index) + " of "
                    + std::to_string(nTracks) + ") into " + dst,
                JsonObject()
                    .String("event", "track")
                    .Number("track", t.number)
                    .Number("index", index)
                    .Number("count", nTracks)
                    .String("destination", dst));
            int status = RipOnce(run, t, m_options.convert.bOverwrite);
            if (status == kExitOk && m_options.bVerify)
                status = Verify(run, t);
            if (status == kExitOk) {
                t.outcome = TrackOutcome::Ripped;
                nUnverified += t.verify == VerifyOutcome::NeverAgreed;
                continue;
            }
            // StopRequested is asked too, as a conversion cut short may return some other status.
            // The track then stays NotRun and is not recorded as failed.
            if (status == kExitStopped || StopRequested()) {
                m_record.bStopped = true;
                break;
            }
            t.outcome = TrackOutcome::Failed;
            t.reason = ConvertExitText(status);
            ++nFailed;
            // These two would meet the next track in the same way, as all use one format; after
            // any other failure the next track is tried.
            if (status == kExitNoRoute || status == kExitNotStarted)
                abort = status;
        }
        // Catches a stop that came during a track which still ended well.
        if (StopRequested())
            m_record.bStopped = true;
        // The log needs the checksums of every ripped file, so the background sums are waited for
        // here, after a stop as well.
        for (RippedTrack& t : m_record.tracks)
            Settle(t);
        int ripped = 0;
        for (const RippedTrack& t : m_record.tracks)
            ripped += t.outcome == TrackOutcome::Ripped;
        // With nothing ripped and a cause common to all tracks, that cause is the exit status and
        // no log is written.
        if (ripped == 0 && abort != kExitOk)
            return abort;
        int status = WriteLog();
        // The log is written before this return, so a stopped rip still records its finished
        // tracks.
        if (m_record.bStopped)
            return kExitStopped;
        if (status != kExitOk)
            return status;
        // Tracks left NotRun by an abort count too: 3 ripped, 1 failed and 6 not tried gives "3 of
        // 10 tracks ripped". If all files were kept, both counts are 0 and the run succeeds.
        if (nFailed > 0 || ripped < nTracks) {
            PrintError("rip: " + std::to_string(ripped) + " of " + std::to_string(nTracks) + " tracks ripped");
            return kExitSomeFailed;
        }
        return nUnverified > 0 ? kExitUnverified : kExitOk;
    }

    // Stops at the first file that cannot be written, so error describes that one. The JSON text
    // is built in every mode because the closing note carries it, but it becomes a file only in
    // JSON mode.
    int WriteLog()
    {
        std::string error;
        std::string log = Join(m_options.folder, "rip.log");
        bool ok = WriteWhole(log, RipLogText(m_record), error)
            && WriteWhole(Join(m_options.folder, "rip.cue"), RipCueSheet(m_record), error);
        std::string json = RipLogJson(m_record);
        if (ok && IsJson(m_options))
            ok = WriteWhole(Join(m_options.folder, "rip.json"), json + "\n", error);
        if (!ok) {
            PrintError("rip: " + error);
            return kExitFileIo;
        }
        Note(m_options, "rip: log written to " + log, JsonObject().String("event", "log").Raw("log", json));
        return kExitOk;
    }

    char m_letter;
    DiscRipOptions m_options;
    RipRecord m_record;
    bool m_bSumFiles = false; // checksums come from the files, not the reads
    // An entry lives from a good RipOnce until Settle or the next rip of that track. Its key is
    // the address of the track in m_record.
    std::map<const RippedTrack*, std::unique_ptr<FileChecksums>> m_summing;
};

} // namespace

int CheckDisc(char letter, Disc& disc)
{
    const std::string drive = std::string(1, letter) + ":";
    // GetDriveTypeA takes a root path with its backslash, as in "d:\".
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
    // A failed read shows only in disc.error, and the caller's disc is replaced even then.
    disc = ReadDisc(letter);
    if (!disc.error.empty()) {
        PrintError("rip: the disc in " + drive + " cannot be read: " + disc.error);
        return kExitNoToc;
    }
    return kExitOk;
}

int RunDiscRip(char letter, const DiscRipOptions& options)
{
    // 'D' becomes 'd', so one spelling holds throughout the rip; TrackTap compares letters exactly
    // and ignores audio under any other.
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    return DiscRipper(letter, options).Run();
}

} // namespace quenlix
