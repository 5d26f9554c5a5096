// NRG images written disc-at-once.
//
// The sectors come first; after them a list of chunks (a 4-byte name, a
// big-endian 32-bit length, the body) ends with "END!", and the file ends
// with "NER5" and the 64-bit offset of the first chunk, or in older images
// with "NERO" and a 32-bit offset. Of the chunks, CUEX (logical blocks) or
// CUES (BCD minutes/seconds/frames) give every track's indexes and the
// lead-out, and DAOX (64-bit) or DAOI (32-bit) give where each track's
// pregap, first sector and end lie in the file. Every number is big-endian.
//
// libcdio reads such an image as if its sectors began at block -150, whatever
// the DAO chunk says, and takes the addresses of CUES as plain numbers; so
// these images are read here. Images written track-at-once (ETNF, ETN2,
// no DAO chunk) still go to libcdio.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "disc.h"

namespace qx::akrip {
namespace {

// The chunk list of a disc with 99 tracks and its CD-Text fits many times.
constexpr std::uint64_t kMaxChunkBytes = 4 << 20;

std::uint64_t Be(const std::uint8_t* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

bool FromBcd(std::uint8_t b, int& out)
{
    if ((b >> 4) > 9 || (b & 0x0F) > 9)
        return false;
    out = (b >> 4) * 10 + (b & 0x0F);
    return true;
}

struct CueTrack {
    std::int64_t index1 = 0; // logical block
    std::uint8_t control = 0;
};

struct DaoTrack {
    int number = 0;
    std::uint32_t sectorBytes = 0;
    std::uint8_t mode = 0;
    std::uint64_t index0 = 0, index1 = 0, end = 0; // file offsets
};

// Where the sectors of a track, its pregap first, lie in the file.
struct Extent {
    std::int64_t start = 0; // logical block of the first sector (pregap sectors lie before 0)
    std::uint64_t frames = 0;
    std::uint64_t offset = 0;
    std::uint32_t sectorBytes = 0;
};

class NrgDisc final : public Disc {
public:
    // False with `error` set, or with `tao` set when the image was written
    // track-at-once.
    bool Open(const std::string& path, bool& tao, std::string& error);
    bool ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error) override;

private:
    bool ParseCue(const std::string& id, const std::uint8_t* body, std::size_t size, std::string& why);
    bool ParseDao(const std::string& id, const std::uint8_t* body, std::size_t size, std::string& why);
    bool Lay(std::uint64_t sectorEnd, std::string& why);

    std::string m_name;
    UniqueFd m_fd;
    std::map<int, CueTrack> m_cue;
    std::vector<DaoTrack> m_dao;
    std::int64_t m_cueLeadOut = -1;
    std::vector<Extent> m_extents;
};

bool NrgDisc::ParseCue(const std::string& id, const std::uint8_t* body, std::size_t size, std::string& why)
{
    if (size % 8 != 0) {
        why = id + " chunk of " + std::to_string(size) + " bytes, not whole entries of 8";
        return false;
    }
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint8_t* e = body + at;
        int track = 0, index = 0;
        bool leadOut = e[1] == 0xAA;
        if ((!leadOut && !FromBcd(e[1], track)) || !FromBcd(e[2], index)) {
            why = id + " entry " + std::to_string(at / 8) + " has no BCD track and index";
            return false;
        }
        std::int64_t lba = 0;
        if (id == "CUEX") {
            lba = static_cast<std::int32_t>(Be(e + 4, 4));
        } else {
            int m = 0, s = 0, f = 0;
            if (!FromBcd(e[5], m) || !FromBcd(e[6], s) || !FromBcd(e[7], f) || s > 59 || f > 74) {
                why = id + " entry " + std::to_string(at / 8) + " has no BCD address";
                return false;
            }
            lba = (m * 60 + s) * 75 + f - static_cast<std::int64_t>(kMsfOffset);
        }
        if (leadOut) {
            m_cueLeadOut = lba;
        } else if (track >= 1 && track <= 99 && index == 1) {
            m_cue[track] = {lba, static_cast<std::uint8_t>(e[0] >> 4)};
        }
    }
    return true;
}

bool NrgDisc::ParseDao(const std::string& id, const std::uint8_t* body, std::size_t size, std::string& why)
{
    const int offsetBytes = id == "DAOX" ? 8 : 4;
    const std::size_t entryBytes = 18 + 3 * static_cast<std::size_t>(offsetBytes);
    constexpr std::size_t kHead = 22;
    int first = size >= kHead ? body[20] : 0, last = size >= kHead ? body[21] : 0;
    if (first < 1 || last > 99 || first > last) {
        why = id + " chunk names no tracks";
        return false;
    }
    if (size < kHead + static_cast<std::size_t>(last - first + 1) * entryBytes) {
        why = id + " chunk too short for tracks " + std::to_string(first) + " to " + std::to_string(last);
        return false;
    }
    for (int t = first; t <= last; ++t) {
        const std::uint8_t* e = body + kHead + static_cast<std::size_t>(t - first) * entryBytes;
        DaoTrack d;
        d.number = t;
        d.sectorBytes = static_cast<std::uint32_t>(Be(e + 12, 2));
        d.mode = e[14];
        d.index0 = Be(e + 18, offsetBytes);
        d.index1 = Be(e + 18 + offsetBytes, offsetBytes);
        d.end = Be(e + 18 + 2 * static_cast<std::size_t>(offsetBytes), offsetBytes);
        m_dao.push_back(d);
    }
    return true;
}

bool NrgDisc::Open(const std::string& path, bool& tao, std::string& error)
{
    tao = false;
    m_name = path;
    // A chunk list that does not hold together is refused here even when
    // it says track-at-once: libcdio does not check it and crashes on it.
    auto fail = [&](const std::string& why) {
        tao = false;
        error = path + ": " + why;
        return false;
    };
    m_fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (m_fd.get() < 0 || ::fstat(m_fd.get(), &st) != 0)
        return fail(std::string("cannot open the NRG image: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return fail("not an NRG image");
    const auto fileBytes = static_cast<std::uint64_t>(st.st_size);

    // The footer.
    std::uint8_t tail[12] = {};
    std::uint64_t footer = 0, first = 0;
    int err = 0;
    if (fileBytes >= sizeof tail && !ReadAll(m_fd.get(), tail, sizeof tail, fileBytes - sizeof tail, err))
        return fail("cannot read the NRG image");
    if (fileBytes >= 12 && std::memcmp(tail, "NER5", 4) == 0) {
        footer = fileBytes - 12;
        first = Be(tail + 4, 8);
    } else if (fileBytes >= 12 && std::memcmp(tail + 4, "NERO", 4) == 0) {
        footer = fileBytes - 8;
        first = Be(tail + 8, 4);
    } else {
        return fail("no NRG footer at the end of the file");
    }
    if (first >= footer)
        return fail("the chunk list begins at byte " + std::to_string(first) + ", not before the footer at byte "
            + std::to_string(footer));
    if (footer - first > kMaxChunkBytes)
        return fail("a chunk list of " + std::to_string(footer - first) + " bytes");

    std::vector<std::uint8_t> chunks(static_cast<std::size_t>(footer - first));
    if (!ReadAll(m_fd.get(), chunks.data(), chunks.size(), first, err))
        return fail("cannot read the chunk list");
    bool ended = false, anyDao = false;
    for (std::size_t at = 0; at < chunks.size() && !ended;) {
        if (chunks.size() - at < 8)
            return fail("a chunk cut short at byte " + std::to_string(first + at));
        std::string id(reinterpret_cast<const char*>(&chunks[at]), 4);
        for (char& c : id)
            if (c < 0x20 || c > 0x7E) // a name for messages
                c = '?';
        std::uint64_t size = Be(&chunks[at + 4], 4);
        if (size > chunks.size() - at - 8)
            return fail("chunk \"" + id + "\" at byte " + std::to_string(first + at) + " runs past the chunk list");
        const std::uint8_t* body = &chunks[at + 8];
        std::string why;
        if (id == "CUEX" || id == "CUES") {
            if (!ParseCue(id, body, static_cast<std::size_t>(size), why))
                return fail(why);
        } else if (id == "DAOX" || id == "DAOI") {
            anyDao = true;
            if (!ParseDao(id, body, static_cast<std::size_t>(size), why))
                return fail(why);
        } else if (id == "ETNF" || id == "ETN2") {
            tao = true;
        } else if (id == "END!") {
            ended = true;
        }
        at += 8 + static_cast<std::size_t>(size);
    }
    if (!ended)
        return fail("the chunk list has no END! chunk");
    if (!anyDao) {
        if (tao)
            return false;
        return fail("no DAO chunk: the image tells no tracks");
    }
    tao = false;
    std::string why;
    if (!Lay(first, why))
        return fail(why);
    return true;
}

// Joins the two chunks into the tracks and the file's map, checking that
// every track lies in the sectors (before the chunk list at `sectorEnd`).
bool NrgDisc::Lay(std::uint64_t sectorEnd, std::string& why)
{
    std::sort(m_dao.begin(), m_dao.end(), [](const DaoTrack& a, const DaoTrack& b) { return a.number < b.number; });
    for (const DaoTrack& d : m_dao) {
        std::string name = "track " + std::to_string(d.number);
        auto cue = m_cue.find(d.number);
        if (cue == m_cue.end()) {
            why = name + " has no INDEX 01 in the cue chunk";
            return false;
        }
        if (!m_tracks.empty() && d.number != m_tracks.back().number + 1) {
            why = name + " follows track " + std::to_string(m_tracks.back().number);
            return false;
        }
        if (d.sectorBytes < 2048 || d.sectorBytes > 2448 || d.index0 > d.index1 || d.index1 > d.end || d.end > sectorEnd
            || (d.index1 - d.index0) % d.sectorBytes != 0 || (d.end - d.index1) % d.sectorBytes != 0) {
            why = name + " lies outside the sectors of the image or in no whole sectors";
            return false;
        }
        std::int64_t start = cue->second.index1;
        if (start < 0 || start >= kMaxDiscBlocks || (!m_tracks.empty() && start < m_tracks.back().start)) {
            why = name + " starts at block " + std::to_string(start);
            return false;
        }
        Track track;
        track.number = d.number;
        track.start = static_cast<std::uint32_t>(start);
        track.control = cue->second.control & 0x0F;
        // Audio is 2352 bytes a sector (mode 7), or 2448 with the sub-channel
        // after it (mode 16).
        bool audio = (d.mode == 0x07 && d.sectorBytes == kFrameBytes) || (d.mode == 0x10 && d.sectorBytes == 2448);
        if (!audio)
            track.control |= 0x04;
        m_tracks.push_back(track);
        std::uint64_t pregap = (d.index1 - d.index0) / d.sectorBytes;
        m_extents.push_back(
            {start - static_cast<std::int64_t>(pregap), (d.end - d.index0) / d.sectorBytes, d.index0, d.sectorBytes});
    }
    const Extent& last = m_extents.back();
    std::int64_t leadOut = m_cueLeadOut >= 0 ? m_cueLeadOut : last.start + static_cast<std::int64_t>(last.frames);
    if (leadOut < m_tracks.back().start || leadOut > kMaxDiscBlocks) {
        why = "the lead-out at block " + std::to_string(leadOut) + " is not after the last track";
        return false;
    }
    m_leadOut = static_cast<std::uint32_t>(leadOut);
    return true;
}

bool NrgDisc::ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error)
{
    while (frames > 0) {
        auto in = std::find_if(m_extents.begin(), m_extents.end(),
            [&](const Extent& e) { return lba >= e.start && lba < e.start + static_cast<std::int64_t>(e.frames); });
        if (in == m_extents.end()) {
            error = "block " + std::to_string(lba) + " is not in " + m_name;
            return false;
        }
        auto skip = static_cast<std::uint64_t>(lba - in->start);
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, in->frames - skip));
        std::uint64_t offset = in->offset + skip * in->sectorBytes;
        // Whole runs of plain audio sectors in one read; sectors with a
        // sub-channel one by one, without it.
        bool plain = in->sectorBytes == kFrameBytes;
        for (std::uint32_t i = 0; i < (plain ? 1 : n); ++i) {
            std::size_t bytes = static_cast<std::size_t>(plain ? n : 1) * kFrameBytes;
            int err = 0;
            if (!ReadAll(m_fd.get(), out, bytes, offset + std::uint64_t {i} * in->sectorBytes, err)) {
                error = "cannot read " + m_name + ": " + (err ? std::strerror(err) : "end of file");
                return false;
            }
            out += bytes;
        }
        lba += n;
        frames -= n;
    }
    return true;
}

} // namespace

std::unique_ptr<Disc> OpenNrgImage(const std::string& path, std::string& error)
{
    auto disc = std::make_unique<NrgDisc>();
    bool tao = false;
    if (disc->Open(path, tao, error))
        return disc;
    if (tao)
        return OpenCdio(path, error);
    return nullptr;
}

} // namespace qx::akrip
