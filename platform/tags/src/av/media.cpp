// Tags of any media file: WAV and ASF by the layer's own code, the rest
// through libavformat.
#include "tags/media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ffmpeg/support.h"
#include "fileio.h"
#include "tags/asftags.h"
#include "tags/wavinfo.h"
#include "text/utf8.h"
#include "win32/errors.h"

namespace qx::tags {
namespace {

// Compares exactly, as do the other format tests here, so the format must already be in lower
// case; StorableTags and WriteFileTags see to that.
bool IsAsf(const std::string& format) { return format == "wma" || format == "asf" || format == "wmv"; }

// Muxers that write attached pictures (ID3 APIC, FLAC PICTURE, MP4 covr).
bool TakesPictures(const std::string& format)
{
    return format == "mp3" || format == "flac" || format == "m4a" || format == "mp4" || format == "m4b"
        || IsAsf(format);
}

// Muxers that hold "3/12" in one track field rather than a total of its own.
bool JoinsTotals(const std::string& format)
{
    return format == "mp3" || format == "m4a" || format == "mp4" || format == "m4b" || format == "mov";
}

// Muxers that write the tags of the stream rather than of the file.
bool TagsPerStream(const std::string& format)
{
    // For these, Remuxer puts the fields on the audio stream as well as on the file.
    return format == "ogg" || format == "oga" || format == "opus" || format == "spx";
}

// What libavformat reports that is no tag of the music but of the file or
// the program that wrote it.
bool IsTechnical(const std::string& name)
{
    // Spelled in lower case because AddFields passes names that went through CommonName.
    static const char* const kNames[] = {"encoder", "encoder_options", "major_brand", "minor_version",
        "compatible_brands", "handler_name", "vendor_id", "creation_time", "duration", "itunsmpb", "itunnorm", "isvbr",
        "deviceconformancetemplate", "wm/encodingsettings", "wm/tooname", "wm/toolversion"};
    for (const char* n : kNames)
        if (name == n)
            return true;
    // rfind with position 0 tests for a prefix, so whole families of names are caught, such as
    // those starting with "wm/wm".
    return name.rfind("id3v2_priv.", 0) == 0 || name.rfind("wmfsdk", 0) == 0 || name.rfind("wm/wm", 0) == 0
        || name.rfind("wm/mediaclass", 0) == 0 || name.rfind("wm/provider", 0) == 0;
}

const char* MimeOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_MJPEG:
        return "image/jpeg";
    case AV_CODEC_ID_PNG:
        return "image/png";
    case AV_CODEC_ID_GIF:
        return "image/gif";
    case AV_CODEC_ID_BMP:
        return "image/bmp";
    case AV_CODEC_ID_WEBP:
        return "image/webp";
    default:
        // ReadAvTags skips a picture whose codec has no MIME type here.
        return nullptr;
    }
}

// Not the full inverse of MimeOf: a WebP picture can be read but gives no codec here, so
// StorableTags keeps it for ASF files, which need no codec, and drops it for the others.
AVCodecID CodecOf(const std::string& mime)
{
    if (mime == "image/jpeg" || mime == "image/jpg")
        return AV_CODEC_ID_MJPEG;
    if (mime == "image/png")
        return AV_CODEC_ID_PNG;
    if (mime == "image/gif")
        return AV_CODEC_ID_GIF;
    if (mime == "image/bmp")
        return AV_CODEC_ID_BMP;
    return AV_CODEC_ID_NONE;
}

// Width and height of a PNG, JPEG or GIF, which the muxers want for an
// attached picture (FLAC writes them into its PICTURE block); 0 when the
// image says nothing the reader understands.
std::pair<int, int> ImageSize(const std::string& d)
{
    // Goes through unsigned char because a plain char may be signed, and 0xFF would then read as
    // -1 and spoil the shifts.
    auto at = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(d[i])); };
    // Width and height follow the 8-byte signature and the chunk's length and name, at 16 and 20,
    // high byte first.
    if (d.size() >= 24 && d.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 && d.compare(12, 4, "IHDR") == 0)
        return {at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19), at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23)};
    // GIF stores low byte first: 40 01 is 320.
    if (d.size() >= 10 && (d.compare(0, 6, "GIF87a") == 0 || d.compare(0, 6, "GIF89a") == 0))
        return {at(6) | at(7) << 8, at(8) | at(9) << 8};
    // JPEG: the first start-of-frame marker among the segments.
    for (std::size_t i = 2; d.size() >= 4 && at(0) == 0xFF && at(1) == 0xD8 && i + 9 < d.size();) {
        if (at(i) != 0xFF)
            break;
        int marker = at(i + 1);
        // C4, C8 and CC lie within the range but are no frame headers. In a frame header the
        // height comes before the width, behind the marker, the length and one byte of sample
        // precision; the loop condition guarantees bytes up to i + 8.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return {at(i + 7) << 8 | at(i + 8), at(i + 5) << 8 | at(i + 6)};
        // The segment length counts its own two bytes but not the marker's, so a length of 16
        // moves on by 18. Even a length of 0 moves on by 2, so the loop ends.
        i += 2 + static_cast<std::size_t>(at(i + 2) << 8 | at(i + 3));
    }
    return {0, 0};
}

// libavformat passes an ID3v1 tag's bytes on as they are; ID3v1 is
// Latin-1, so text that is no UTF-8 in a file with one is Latin-1.
bool HasId3v1(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    char head[3];
    // An ID3v1 tag is the last 128 bytes and starts with "TAG". The size test comes first, or the
    // subtraction would wrap for a short file. A file that cannot be read counts as having none.
    return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_size >= 128
        && ReadAt(fd.get(), std::uint64_t(st.st_size) - 128, head, sizeof head) && std::memcmp(head, "TAG", 3) == 0;
}

void AddFields(TagList& tags, const AVDictionary* dict, bool stream, bool latin1)
{
    const AVDictionaryEntry* e = nullptr;
    // An empty key with this flag matches any entry, so passing the last entry back in walks the
    // whole dictionary.
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
        std::string name = CommonName(e->key);
        // A stream's language is that of its track in the container.
        if (IsTechnical(name) || (stream && name == "language"))
            continue;
        // The conversion serves only as a test: with Refuse, ill-formed text gives no value.
        bool utf8 = qx::text::Utf8ToUtf16(e->value, qx::text::Invalid::Refuse).has_value();
        // The first value for a name stays, so the file's own metadata, added first, wins over the
        // stream's. With an ID3v1 tag present, a lone byte F6 is read as "ö" instead of being
        // replaced.
        tags.SetDefault(name, latin1 && !utf8 ? Latin1ToUtf8(e->value) : std::string(e->value));
    }
}

// A tag this large is no tag of a piece of music, and libavformat would
// read all of it (64 MiB).
constexpr std::uint32_t kMaxId3Bytes = 64u << 20;

bool Id3TooLarge(const std::string& path)
{
    // Four 7-bit groups reach almost 256 MiB. A first size byte of 0x20 with zeros after it is
    // exactly 64 MiB, which still passes, as only larger tags are refused.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char h[10];
    // The size is syncsafe: seven bits a byte.
    return fd.get() >= 0 && ReadAt(fd.get(), 0, h, sizeof h) && std::memcmp(h, "ID3", 3) == 0
        && ((std::uint32_t {h[6]} & 0x7F) << 21 | (std::uint32_t {h[7]} & 0x7F) << 14
               | (std::uint32_t {h[8]} & 0x7F) << 7 | (h[9] & 0x7Fu))
        > kMaxId3Bytes;
}

TagList ReadAvTags(const std::string& path, std::string& warning)
{
    TagList tags;
    // Has to come before the file is opened, since opening it is what would read the tag.
    if (Id3TooLarge(path)) {
        warning = "its ID3 tag is larger than 64 MiB; its tags were ignored";
        return tags;
    }
    const char* why = nullptr;
    if (FAILED(qx::av::LoadBackEnd(&why))) {
        warning = std::string("its tags cannot be read: ") + why;
        return tags;
    }
    AVFormatContext* raw = nullptr;
    // A file the media libraries cannot open has no tags; the conversion
    // itself says why it cannot be read.
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return tags;
    qx::av::InputPtr input(raw);
    const bool latin1 = HasId3v1(path);
    AddFields(tags, input->metadata, false, latin1);
    // Ogg and Opus keep their comments with the stream.
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // Stops at the first audio stream, so tags of further ones are not mixed in.
            AddFields(tags, input->streams[i]->metadata, true, latin1);
            break;
        }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* st = input->streams[i];
        // The size is a signed int; ruling out values of zero or less here makes the casts to
        // size_t below valid.
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0)
            continue;
        const char* mime = MimeOf(st->codecpar->codec_id);
        if (!mime)
            continue;
        // An oversized picture costs only itself: the fields and the other pictures are still
        // returned, with the warning.
        if (static_cast<std::size_t>(st->attached_pic.size) > kMaxPictureBytes) {
            warning = "its picture of " + std::to_string(st->attached_pic.size >> 20)
                + " MiB is larger than 16 MiB and was dropped";
            continue;
        }
        Picture pic;
        pic.mime = mime;
        // The description travels as the stream's title, which is also where Remuxer writes it.
        if (const AVDictionaryEntry* t = av_dict_get(st->metadata, "title", nullptr, 0))
            pic.description = CleanText(t->value);
        // A copy, because the packet's bytes belong to the input, which is released on return.
        pic.data.assign(reinterpret_cast<const char*>(st->attached_pic.data), std::size_t(st->attached_pic.size));
        tags.AddPicture(std::move(pic));
    }
    return tags;
}

// The fields as the muxer of `format` reads them.
void PutFields(AVDictionary** dict, const std::string& format, const TagList& tags)
{
    for (const auto& [name, value] : tags.Fields()) {
        std::string key = name;
        std::string text = value;
        // Left out here because the total is joined to its number just below: track "3" with
        // tracktotal "12" becomes "3/12". A total without its number is not written in these
        // formats.
        if (JoinsTotals(format) && (name == "tracktotal" || name == "disctotal"))
            continue;
        if (JoinsTotals(format) && (name == "track" || name == "disc")) {
            std::string total = tags.Get(name + "total");
            if (!total.empty())
                text += "/" + total;
        }
        // With flags 0 the dictionary copies both strings and replaces an entry of the same key,
        // so the locals may go out of scope.
        av_dict_set(dict, key.c_str(), text.c_str(), 0);
    }
}

// Holds references to the caller's objects, so it must not outlive them; WriteFileTags uses it
// within one call. Run leaves its result in `spare`, and Replace then decides what becomes of that
// file.
struct Remuxer {
    const std::string& path;
    const std::string& format;
    const TagList& tags;
    const std::string& spare;
    std::string& error;

    // Returns false so that a caller can report and leave in one statement; `r` is a libav error
    // code, not an errno.
    bool Fail(const std::string& what, int r)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(r, text, sizeof text);
        error = what + ": " + text;
        return false;
    }

    bool Run()
    {
        const char* why = nullptr;
        if (FAILED(qx::av::LoadBackEnd(&why))) {
            error = why;
            return false;
        }
        AVFormatContext* raw = nullptr;
        int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
        if (r < 0)
            return Fail("cannot read " + path, r);
        qx::av::InputPtr input(raw);
        // Some formats reveal their codec parameters only in their packets, so this must precede
        // the copying of the parameters below.
        if ((r = avformat_find_stream_info(input.get(), nullptr)) < 0)
            return Fail("cannot read the streams of " + path, r);
        // The format is guessed from a made-up name with the wanted extension, since `spare` may
        // be named in another way.
        const AVOutputFormat* oformat = av_guess_format(nullptr, ("x." + format).c_str(), nullptr);
        if (!oformat) {
            error = "the media libraries cannot write ." + format + " files";
            return false;
        }
        raw = nullptr;
        if ((r = avformat_alloc_output_context2(&raw, oformat, nullptr, spare.c_str())) < 0)
            return Fail("cannot write " + spare, r);
        qx::av::OutputPtr output(raw);
        // Streams copied as they are; old pictures give way to the source's.
        std::vector<int> map(input->nb_streams, -1);
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVStream* in = input->streams[i];
            // With no new pictures the old ones are copied like any other stream. A stream passed
            // over here keeps -1 in `map`, and its packets are dropped later.
            if ((in->disposition & AV_DISPOSITION_ATTACHED_PIC) && !tags.Pictures().empty())
                continue;
            AVStream* out = avformat_new_stream(output.get(), nullptr);
            if (!out || (r = avcodec_parameters_copy(out->codecpar, in->codecpar)) < 0)
                return Fail("cannot copy the streams of " + path, out ? r : AVERROR(ENOMEM));
            unsigned tag = 0;
            // The source's codec tag is kept only if the new container uses the same one for this
            // codec. Otherwise 0 lets the muxer choose, since a foreign tag can make it refuse the
            // stream.
            if (!av_codec_get_tag2(oformat->codec_tag, in->codecpar->codec_id, &tag) || tag != in->codecpar->codec_tag)
                out->codecpar->codec_tag = 0;
            // A wish only: the muxer may set another time base when it writes the header, which is
            // why packets are rescaled to the output's value later.
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            if (TagsPerStream(format) && in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                PutFields(&out->metadata, format, tags);
            map[i] = out->index;
        }
        // The pointers refer into `tags`, which does not change during the run.
        std::vector<std::pair<const Picture*, int>> pictures; // with their stream
        for (const Picture& pic : tags.Pictures()) {
            AVCodecID id = CodecOf(pic.mime);
            auto [width, height] = ImageSize(pic.data);
            // No muxer takes a picture of no size.
            if (!TakesPictures(format) || id == AV_CODEC_ID_NONE || width <= 0 || height <= 0)
                continue;
            AVStream* out = avformat_new_stream(output.get(), nullptr);
            if (!out)
                return Fail("cannot add the picture", AVERROR(ENOMEM));
            out->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            out->codecpar->codec_id = id;
            out->codecpar->width = width;
            out->codecpar->height = height;
            out->disposition = AV_DISPOSITION_ATTACHED_PIC;
            out->time_base = AVRational {1, 90000};
            if (!pic.description.empty())
                av_dict_set(&out->metadata, "title", pic.description.c_str(), 0);
            // libavformat's muxers take the kind of picture from this comment, matching it against
            // their list of names.
            av_dict_set(&out->metadata, "comment", "Cover (front)", 0);
            pictures.emplace_back(&pic, out->index);
        }
        // Tags must be in place before avformat_write_header, which is where many muxers write
        // them.
        PutFields(&output->metadata, format, tags);
        if ((r = avio_open(&output->pb, spare.c_str(), AVIO_FLAG_WRITE)) < 0)
            return Fail("cannot create " + spare, r);
        if ((r = avformat_write_header(output.get(), nullptr)) < 0)
            return Fail("cannot write the tags into ." + format, r);
        // Muxers hold the audio back until every picture has come.
        for (const auto& [pic, index] : pictures) {
            qx::av::PacketPtr pkt(av_packet_alloc());
            if (!pkt || (r = av_new_packet(pkt.get(), static_cast<int>(pic->data.size()))) < 0)
                return Fail("cannot add the picture", pkt ? r : AVERROR(ENOMEM));
            // av_new_packet gave the packet a buffer of its own, so the picture in `tags` is
            // copied and stays untouched.
            std::memcpy(pkt->data, pic->data.data(), pic->data.size());
            pkt->stream_index = index;
            pkt->flags |= AV_PKT_FLAG_KEY;
            if ((r = av_interleaved_write_frame(output.get(), pkt.get())) < 0)
                return Fail("cannot write the picture", r);
        }
        qx::av::PacketPtr pkt(av_packet_alloc());
        if (!pkt)
            return Fail("cannot copy " + path, AVERROR(ENOMEM));
        while ((r = av_read_frame(input.get(), pkt.get())) >= 0) {
            // A demuxer may add streams while reading; their index lies beyond `map`, and they are
            // dropped like the streams passed over.
            int to = pkt->stream_index < static_cast<int>(map.size()) ? map[std::size_t(pkt->stream_index)] : -1;
            if (to < 0) {
                // A dropped packet must be released by hand. One that is written needs no such
                // call, as av_interleaved_write_frame takes over its data and leaves the packet
                // blank for the next read.
                av_packet_unref(pkt.get());
                continue;
            }
            // Must come before stream_index is changed, because the source's time base is looked
            // up by the old index. From 1/44100 to 1/1000, a timestamp of 44100 becomes 1000.
            av_packet_rescale_ts(
                pkt.get(), input->streams[pkt->stream_index]->time_base, output->streams[to]->time_base);
            pkt->stream_index = to;
            // The byte position belonged to the source file; -1 marks it as unknown.
            pkt->pos = -1;
            if ((r = av_interleaved_write_frame(output.get(), pkt.get())) < 0)
                return Fail("cannot write " + spare, r);
        }
        // The loop also ends on a read error, and a file cut short by one must not replace the
        // original.
        if (r != AVERROR_EOF)
            return Fail("cannot read " + path, r);
        // Comes before the close, as muxers write their index or go back to fill in sizes here.
        if ((r = av_write_trailer(output.get())) < 0)
            return Fail("cannot finish " + spare, r);
        // Closing flushes what is still buffered, so a full disk may show only now; ignoring the
        // result could let an incomplete file pass as written.
        if ((r = avio_closep(&output->pb)) < 0)
            return Fail("cannot finish " + spare, r);
        return true;
    }
};

// Renames spare over path, or removes spare.
bool Replace(const std::string& path, const std::string& spare, bool written, std::string& error)
{
    // rename swaps the file in one step, so `path` is either the old file or the complete new one.
    // It needs both names on one file system, hence a spare in the same folder.
    if (written && ::rename(spare.c_str(), path.c_str()) == 0)
        return true;
    // When writing failed, `error` already holds the writer's reason and is left alone. The text
    // is made before unlink, which could change errno.
    if (written)
        error = "cannot rename " + spare + " to " + path + ": " + std::strerror(errno);
    ::unlink(spare.c_str());
    return false;
}

} // namespace

TagList ReadFileTags(const std::string& path, std::string& warning)
{
    // Goes by how the file begins, not by its name, so a WAV file with another extension is still
    // read as one. Writing, in contrast, goes by the format it is given.
    if (IsWavFile(path))
        return ReadWavInfo(path, warning);
    return ReadAvTags(path, warning);
}

TagList StorableTags(const std::string& format, const TagList& tags)
{
    std::string f = AsciiLower(format);
    TagList kept;
    for (const auto& [name, value] : tags.Fields()) {
        // WAV keeps a fixed set of fields, ASF those that AsfName gives a name, and other formats
        // are passed everything. A tracktotal is thus dropped for WMA but kept for MP3, where
        // PutFields joins it to the track.
        bool keeps = f == "wav" ? name == "title" || name == "artist" || name == "album" || name == "track"
                || name == "date" || name == "genre" || name == "comment" || name == "copyright"
            : IsAsf(f) ? !AsfName(name).empty()
                       : true;
        if (keeps)
            kept.Set(name, value);
    }
    if (TakesPictures(f))
        for (const Picture& p : tags.Pictures())
            if (p.data.size() <= kMaxPictureBytes && (IsAsf(f) || CodecOf(p.mime) != AV_CODEC_ID_NONE))
                kept.AddPicture(p);
    return kept;
}

bool WriteFileTags(const std::string& path, const std::string& format, const TagList& tags, const std::string& spare,
    std::string& error)
{
    std::string f = AsciiLower(format);
    // Filtered here, so a caller need not call StorableTags first; the writers below get the
    // lower-case format and what it can hold.
    TagList kept = StorableTags(f, tags);
    // WAV is changed in place, so neither `spare` nor Replace is involved.
    if (f == "wav")
        return WriteWavInfo(path, kept, error);
    // The writer runs before Replace is entered, as its result is an argument; if it fails,
    // Replace removes the partial file and `path` is untouched.
    if (IsAsf(f))
        return Replace(path, spare, WriteAsfTags(path, kept, spare, error), error);
    Remuxer remux {path, f, kept, spare, error};
    return Replace(path, spare, remux.Run(), error);
}

} // namespace qx::tags
