// Drives and NRG images written track-at-once, through libcdio.
#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/track.h>

#include <cstring>
#include <mutex>

#include "disc.h"

namespace qx::akrip {
namespace {

// libcdio reports through a process-wide log handler; its messages become
// the text of the failure that caused them instead of going to stderr.
thread_local std::string t_cdioMessage;

// Keeps only the latest warning or error of the calling thread; less severe messages are dropped.
// Whoever wants the text of one operation clears it before calling libcdio, or an old message
// would be blamed for a new failure.
void KeepMessage(cdio_log_level_t level, const char message[])
{
    if (level >= CDIO_LOG_WARN && message)
        t_cdioMessage = message;
}

// The handler belongs to the whole process, so it is installed once, before the first disc is
// opened.
void QuietLibcdio()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(KeepMessage); });
}

struct CdioCloser {
    void operator()(CdIo_t* p) const { cdio_destroy(p); }
};
using CdioPtr = std::unique_ptr<CdIo_t, CdioCloser>;

// Only `s` is folded, and only its ASCII letters, so `tail` must be given in lower case:
// "DISC.NRG" matches ".nrg".
bool EndsWithIgnoringCase(const std::string& s, const char* tail)
{
    std::size_t n = std::strlen(tail);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

// Adds libcdio's own message in brackets where it left one; otherwise the text stands alone.
std::string Because(const std::string& what)
{
    return t_cdioMessage.empty() ? what : what + " (" + t_cdioMessage + ")";
}

// A disc read through a libcdio handle that it owns and closes with itself. Open fills the track
// list and the lead-out, and has to succeed before frames or texts are read.
class CdioDisc final : public Disc {
public:
    bool Open(const std::string& path, std::string& error);
    bool ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error) override;
    void ReadTexts() override;

private:
    CdioPtr m_cdio;
};

// Checks everything the rest of the library builds on: track numbers up to 99, starts that do not
// go backwards and a lead-out not before the last track. A failure part way leaves some tracks in
// the list, so the object must then be thrown away, as OpenCdio does.
bool CdioDisc::Open(const std::string& path, std::string& error)
{
    QuietLibcdio();
    t_cdioMessage.clear();
    driver_id_t driver = EndsWithIgnoringCase(path, ".nrg") ? DRIVER_NRG : DRIVER_DEVICE;
    m_cdio.reset(cdio_open(path.c_str(), driver));
    if (!m_cdio) {
        error = Because("cannot open " + path);
        return false;
    }
    track_t first = cdio_get_first_track_num(m_cdio.get());
    track_t count = cdio_get_num_tracks(m_cdio.get());
    // The last number is first + count - 1, so 12 tracks from 1 end at 12. The limit of 99 also
    // keeps the tracks and the lead-out within the 100 entries of a CdToc.
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || first + count - 1 > 99) {
        error = Because("no table of contents on " + path);
        return false;
    }
    for (track_t t = first; t < first + count; ++t) {
        // libcdio's LSN 0 is the disc position 00:02:00, the same origin as the library's block
        // numbers, so no offset is applied.
        lsn_t lsn = cdio_get_track_lsn(m_cdio.get(), t);
        if (lsn == CDIO_INVALID_LSN || lsn < 0) {
            error = Because("no address for track " + std::to_string(t) + " on " + path);
            return false;
        }
        // libcdio takes a .toc FILE's start in the file for the address.
        if (lsn >= static_cast<lsn_t>(kMaxDiscBlocks)) {
            error = "track " + std::to_string(t) + " lies beyond 99:59:74 on " + path;
            return false;
        }
        Track track;
        track.number = t;
        track.start = static_cast<std::uint32_t>(lsn);
        // Anything libcdio does not call audio gets the data bit, so it is refused as audio later.
        // The other three bits are set only on a definite answer; an unknown one leaves them
        // clear.
        if (cdio_get_track_format(m_cdio.get(), t) != TRACK_FORMAT_AUDIO)
            track.control |= 0x04;
        if (cdio_get_track_copy_permit(m_cdio.get(), t) == CDIO_TRACK_FLAG_TRUE)
            track.control |= 0x02;
        if (cdio_get_track_preemphasis(m_cdio.get(), t) == CDIO_TRACK_FLAG_TRUE)
            track.control |= 0x01;
        if (cdio_get_track_channels(m_cdio.get(), t) == 4)
            track.control |= 0x08;
        if (!m_tracks.empty() && track.start < m_tracks.back().start) {
            error = "track " + std::to_string(t) + " starts before the track before it on " + path;
            return false;
        }
        m_tracks.push_back(track);
    }
    lsn_t leadOut = cdio_get_track_lsn(m_cdio.get(), CDIO_CDROM_LEADOUT_TRACK);
    if (leadOut == CDIO_INVALID_LSN || leadOut < static_cast<lsn_t>(m_tracks.back().start)) {
        error = Because("no lead-out on " + path);
        return false;
    }
    // Unlike a track's start, the lead-out may equal the limit, because it is one past the last
    // block.
    if (leadOut > static_cast<lsn_t>(kMaxDiscBlocks)) {
        error = "the disc is longer than 99:59:74 on " + path;
        return false;
    }
    m_leadOut = static_cast<std::uint32_t>(leadOut);
    return true;
}

// `out` must hold 2352 bytes per frame, and the range must already be checked against the
// lead-out. `frames` must not be 0, or the last block named in the error would lie before the
// first; ReadCDAudioLBA skips the call in that case.
bool CdioDisc::ReadFrames(std::uint32_t lba, std::uint32_t frames, std::uint8_t* out, std::string& error)
{
    t_cdioMessage.clear();
    driver_return_code_t rc
        = cdio_read_audio_sectors(m_cdio.get(), out, static_cast<lsn_t>(lba), static_cast<std::uint32_t>(frames));
    if (rc != DRIVER_OP_SUCCESS) {
        error = Because("cannot read blocks " + std::to_string(lba) + " to " + std::to_string(lba + frames - 1) + ": "
            + cdio_driver_errmsg(rc));
        return false;
    }
    return true;
}

// libcdio gives CD-Text in UTF-8, of the disc (track 0) and of each track,
// in the first language the disc has.
void CdioDisc::ReadTexts()
{
    // Two fields lead to the composer tag, and the songwriter is offered before the composer.
    static const struct {
        cdtext_field_t field;
        const char* tag;
    } kFields[] = {
        {CDTEXT_FIELD_TITLE, "title"},
        {CDTEXT_FIELD_PERFORMER, "artist"},
        {CDTEXT_FIELD_SONGWRITER, "composer"},
        {CDTEXT_FIELD_COMPOSER, "composer"},
        {CDTEXT_FIELD_MESSAGE, "comment"},
        {CDTEXT_FIELD_ISRC, "isrc"},
        {CDTEXT_FIELD_UPC_EAN, "catalog"},
        {CDTEXT_FIELD_GENRE, "genre"},
    };
    t_cdioMessage.clear();
    // The CD-Text belongs to the libcdio handle, so it is not freed here.
    cdtext_t* text = cdio_get_cdtext(m_cdio.get());
    if (!text)
        return;
    m_texts.clear();
    // The texts are filed by track number, with 0 for the disc itself. A number gets an entry only
    // when at least one of its fields has a value.
    std::vector<int> numbers {0};
    for (const Track& t : m_tracks)
        numbers.push_back(t.number);
    for (int n : numbers)
        for (const auto& f : kFields)
            if (const char* value = cdtext_get_const(text, f.field, static_cast<track_t>(n)))
                m_texts[n].SetDefault(f.tag, value);
}

} // namespace

std::unique_ptr<Disc> OpenCdio(const std::string& path, std::string& error)
{
    auto disc = std::make_unique<CdioDisc>();
    if (!disc->Open(path, error))
        return nullptr;
    return disc;
}

// Picks the reader by the target's extension alone, without looking at the content. What has none
// of the three extensions, such as a device path, goes to libcdio. An .nrg target does not reach
// that last line, so the NRG driver in CdioDisc::Open serves direct callers of OpenCdio.
std::unique_ptr<Disc> OpenDisc(const std::string& target, std::string& error)
{
    if (EndsWithIgnoringCase(target, ".cue"))
        return OpenCueSheet(target, error);
    if (EndsWithIgnoringCase(target, ".nrg"))
        return OpenNrgImage(target, error);
    if (EndsWithIgnoringCase(target, ".toc"))
        return OpenTocSheet(target, error);
    return OpenCdio(target, error);
}

} // namespace qx::akrip
