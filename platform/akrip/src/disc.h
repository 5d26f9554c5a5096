// What the library's calls see of a disc, whatever reads it: the tracks with
// their start blocks, the lead-out, and reads of audio frames.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tags/tags.h"

namespace qx::akrip {

constexpr std::uint32_t kFrameBytes = 2352;
// Blocks on a disc before logical block 0 (00:02:00).
constexpr std::uint32_t kMsfOffset = 150;
// The last address a disc can have: 99:59:74.
constexpr std::uint32_t kMaxDiscBlocks = (99 * 60 + 59) * 75 + 74 + 1 - kMsfOffset;

struct Track {
    int number = 0; // 1..99
    std::uint32_t start = 0; // logical block number
    std::uint8_t control = 0; // CD_CTRL_* bits
    bool IsAudio() const { return (control & 0x04) == 0; }
};

class Disc {
public:
    virtual ~Disc() = default;

    // Tracks in disc order, numbers increasing by one.
    const std::vector<Track>& Tracks() const { return m_tracks; }
    std::uint32_t LeadOut() const { return m_leadOut; }
    // What the disc says of itself (a sheet's TITLE, PERFORMER, ..., or its
    // CD-Text) as tags (title, artist, composer, ...): 0 holds the disc's,
    // n those of track n.
    const std::map<int, qx::tags::TagList>& Texts() const { return m_texts; }
    // Reads the texts that are read only when asked for (a drive's CD-Text).
    virtual void ReadTexts() { }

    // Reads `frames` audio frames from logical block `lba` into `out`
    // (frames * 2352 bytes). The caller has checked that the range lies in
    // audio tracks before the lead-out. False with `error` set on failure.
    virtual bool ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error) = 0;

    // Sees the frames a copy passes through the process, in order: `frames`
    // frames from `lba`, valid during the call.
    using CopySeen = std::function<void(std::uint32_t lba, std::uint32_t frames, const std::uint8_t* data)>;

    // Copies the same bytes ReadFrames would deliver for the range straight
    // from the image into the file `outFd` at its position. With `seen`,
    // every byte goes through the process and is shown to it; without, the
    // kernel may copy where that is the faster way. False with `error` set
    // when this disc cannot (a drive, byte-swapped samples, silence,
    // another file system) or the copy fails; the position is then
    // unspecified and the caller reads the range instead.
    virtual bool CopyFrames(
        std::uint32_t /*lba*/, std::uint32_t /*frames*/, int /*outFd*/, const CopySeen* /*seen*/, std::string& error)
    {
        error = "this disc is read, not copied";
        return false;
    }

protected:
    std::vector<Track> m_tracks;
    std::uint32_t m_leadOut = 0;
    std::map<int, qx::tags::TagList> m_texts;
};

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// Reads exactly `bytes` bytes at `offset`. False when the file ends first
// (`err` 0) or a read fails (`err` the errno).
inline bool ReadAll(int fd, void* out, std::size_t bytes, std::uint64_t offset, int& err)
{
    auto* at = static_cast<char*>(out);
    std::size_t got = 0;
    while (got < bytes) {
        ssize_t n = ::pread(fd, at + got, bytes - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : 0;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies `bytes` bytes at `offset` of `inFd` to `outFd` at its position,
// in pieces of whole frames; `seen` (if any) gets each piece, numbered in
// frames from `lba`. False with `err` the errno (0: the input ends first).
bool CopyBytes(int inFd, std::uint64_t offset, std::uint64_t bytes, int outFd, std::uint32_t lba,
    const Disc::CopySeen* seen, int& err);

// The folder of a path, with its trailing '/' ("" for a bare name).
inline std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The whole text of a sheet, for the reader of `kind` ("cue sheet", "TOC
// sheet"), in UTF-8. A sheet is a small text file: anything larger than a
// MiB, not a regular file or holding a NUL is refused as not being one.
// Sheets come in UTF-8 with or without a byte-order mark, in UTF-16 with
// one, or in the Windows code page of Western Europe (a superset of
// Latin-1), which is taken for any text that is not UTF-8.
bool ReadSheetText(const std::string& path, const char* kind, std::string& text, std::string& error);

// A cue sheet with its raw files. Null with `error` saying why
// ("disc.cue line 4: INDEX before TRACK").
std::unique_ptr<Disc> OpenCueSheet(const std::string& path, std::string& error);
// A cdrdao TOC sheet with its raw files. Null with `error` saying why
// ("disc.toc line 4: FILE "audio.raw" runs past its end ...").
std::unique_ptr<Disc> OpenTocSheet(const std::string& path, std::string& error);
// A CD device or an NRG image written track-at-once, through libcdio.
std::unique_ptr<Disc> OpenCdio(const std::string& path, std::string& error);
// An NRG image written disc-at-once, read by the layer itself; other NRG
// images go to libcdio.
std::unique_ptr<Disc> OpenNrgImage(const std::string& path, std::string& error);

// Opens what a drive letter is mapped to, choosing the reader by its kind.
std::unique_ptr<Disc> OpenDisc(const std::string& target, std::string& error);

} // namespace qx::akrip
