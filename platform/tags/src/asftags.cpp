// ASF header objects rebuilt with the tags; the media copied unchanged.
#include "tags/asftags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "fileio.h"
#include "text/utf8.h"

namespace qx::tags {
namespace {

using Guid = std::array<unsigned char, 16>;

// A GUID as its text spells it, in the byte order files hold it (the first
// three fields little-endian).
constexpr Guid MakeGuid(const char (&text)[37])
{
    // The offsets used below step over the dashes, so only hex digits get here. Setting bit 0x20
    // folds upper case to lower: 'C' becomes 'c' and gives 12.
    auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    auto byte = [&](int at) { return static_cast<unsigned char>(hex(text[at]) << 4 | hex(text[at + 1])); };
    // For kHeader the text starts 75B22630, and byte(6), byte(4), byte(2), byte(0) give 30 26 B2
    // 75. The last eight bytes keep the order of the text.
    return {byte(6), byte(4), byte(2), byte(0), byte(11), byte(9), byte(16), byte(14), byte(19), byte(21), byte(24),
        byte(26), byte(28), byte(30), byte(32), byte(34)};
}

constexpr Guid kHeader = MakeGuid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid kFileProperties = MakeGuid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
constexpr Guid kContentDescription = MakeGuid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
constexpr Guid kExtendedContent = MakeGuid("D2D0A440-E307-11D2-97F0-00A0C95EA850");
constexpr Guid kHeaderExtension = MakeGuid("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
constexpr Guid kHeaderExtensionReserved = MakeGuid("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
constexpr Guid kMetadataLibrary = MakeGuid("44231C94-9498-49D1-A141-1D134E457054");

// Value types of a descriptor: kUnicode for text made by Wide, kBytes for a picture's raw bytes.
constexpr std::uint16_t kUnicode = 0;
constexpr std::uint16_t kBytes = 1;
// A header larger than this is no header of an audio file (64 MiB).
constexpr std::uint64_t kMaxHeaderBytes = 64u << 20;

// Read both ways: AsfName looks up the common name, and KeptDescriptors drops old descriptors that
// match either column. A name added here is therefore also removed from the old header when a file
// is rewritten without it. An empty second column means the field gets no descriptor of its own.
const struct {
    const char* common;
    const char* asf;
} kAsfNames[] = {
    {"title", "Title"},
    {"artist", "Author"},
    {"copyright", "Copyright"},
    {"comment", "Description"},
    {"album", "WM/AlbumTitle"},
    {"album_artist", "WM/AlbumArtist"},
    {"track", "WM/TrackNumber"},
    {"disc", "WM/PartOfSet"},
    {"date", "WM/Year"},
    {"genre", "WM/Genre"},
    {"composer", "WM/Composer"},
    {"isrc", "WM/ISRC"},
    {"catalog", "WM/Barcode"},
    {"publisher", "WM/Publisher"},
    {"conductor", "WM/Conductor"},
    {"lyrics", "WM/Lyrics"},
    {"language", "WM/Language"},
    {"encoded_by", "WM/EncodedBy"},
    {"grouping", "WM/ContentGroupDescription"},
    {"mood", "WM/Mood"},
    {"bpm", "WM/BeatsPerMinute"},
    {"tracktotal", ""},
    {"disctotal", ""},
};

// These four have fixed slots in the Content Description object, so the loop over the fields has
// to pass over them or they would be stored twice.
bool IsContentDescription(const std::string& common)
{
    return common == "title" || common == "artist" || common == "copyright" || common == "comment";
}

// Little-endian whatever the machine. Higher bits are cut off silently, so a length passed here
// must already fit 16 bits.
void Put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(std::string& out, std::uint64_t v)
{
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}
// Little-endian, read from the highest byte down: the bytes 1E 00 give 30. There is no bounds
// check; callers test that the bytes are there first.
std::uint64_t Get(const std::string& s, std::size_t at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + std::size_t(i)]);
    return v;
}

// UTF-16LE with its NUL, at most `maxBytes` bytes, cut between characters.
std::string Wide(const std::string& utf8, std::size_t maxBytes = 0xFFFF)
{
    std::u16string wide = qx::text::Utf8ToUtf16(utf8, qx::text::Invalid::Replace).value_or(std::u16string());
    // Two bytes are held back for the NUL, so `maxBytes` must be at least 2. The default leaves
    // room for 32766 units, which with the NUL make 65534 bytes and still fit a 16-bit length.
    std::size_t units = std::min(wide.size(), (maxBytes - 2) / 2);
    if (units > 0 && units < wide.size() && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF)
        --units; // half a surrogate pair is no character
    std::string out;
    for (std::size_t i = 0; i < units; ++i)
        Put16(out, wide[i]);
    Put16(out, 0);
    return out;
}

// `bytes` counts bytes, not characters; an odd last byte is ignored. Trailing NULs go, so that the
// name compares equal to a plain string and Wide can add its own NUL again.
std::string NameOf(const std::string& s, std::size_t at, std::size_t bytes)
{
    std::u16string wide;
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        wide += static_cast<char16_t>(Get(s, at + i, 2));
    while (!wide.empty() && wide.back() == 0)
        wide.pop_back();
    return qx::text::Utf16ToUtf8(wide, qx::text::Invalid::Replace).value_or(std::string());
}

std::string Object(const Guid& guid, const std::string& body)
{
    std::string out(reinterpret_cast<const char*>(guid.data()), guid.size());
    // An object's size counts its own 16-byte GUID and 8-byte size field, hence the 24: an empty
    // body gives 24, not 0.
    Put64(out, 24 + body.size());
    return out + body;
}

// The length is tested first, so a string too short to hold a GUID is simply no match.
bool Is(const std::string& s, std::size_t at, const Guid& guid)
{
    return s.size() >= at + 16 && std::memcmp(s.data() + at, guid.data(), 16) == 0;
}

struct Descriptor {
    std::string name; // UTF-8
    std::uint16_t type = kUnicode;
    // Raw bytes, including the NUL of a text, so that a kept descriptor goes back byte for byte
    // whatever its type.
    std::string value; // as stored
};

// Each value must be at most 65535 bytes. Wide stays below that, pictures are measured before they
// get here, and kept values came from a 16-bit length.
std::string Descriptors(const std::vector<Descriptor>& list)
{
    std::string body;
    Put16(body, static_cast<std::uint32_t>(list.size()));
    for (const Descriptor& d : list) {
        std::string name = Wide(d.name);
        Put16(body, static_cast<std::uint32_t>(name.size()));
        body += name;
        Put16(body, d.type);
        Put16(body, static_cast<std::uint32_t>(d.value.size()));
        body += d.value;
    }
    return Object(kExtendedContent, body);
}

// Descriptors of the old object that are no tags: kept as they were.
std::vector<Descriptor> KeptDescriptors(const std::string& body, const TagList& tags)
{
    std::vector<Descriptor> kept;
    std::size_t at = 2;
    // A file without the old object passes an empty body, which counts as no descriptors.
    std::size_t count = body.size() >= 2 ? Get(body, 0, 2) : 0;
    for (std::size_t i = 0; i < count && at + 2 <= body.size(); ++i) {
        std::size_t nameBytes = Get(body, at, 2);
        // The 4 covers the type and the value length that follow the name. A descriptor running
        // past the body ends the walk, and those read before it are still kept.
        if (at + 2 + nameBytes + 4 > body.size())
            break;
        Descriptor d;
        d.name = NameOf(body, at + 2, nameBytes);
        at += 2 + nameBytes;
        // With the first descriptor at 2 and a name of 10 bytes, the type is at 14, the value
        // length at 16 and the value at 18.
        d.type = static_cast<std::uint16_t>(Get(body, at, 2));
        std::size_t valueBytes = Get(body, at + 2, 2);
        if (at + 4 + valueBytes > body.size())
            break;
        d.value = body.substr(at + 4, valueBytes);
        at += 4 + valueBytes;
        std::string lower = AsciiLower(d.name);
        // Known tag names are dropped even when the new list lacks them; otherwise a removed tag
        // would come back from the old header. A name outside the table is dropped only when the
        // new list sets it, which prevents a duplicate.
        bool isTag = lower == "wm/picture" || tags.Has(CommonName(lower));
        for (const auto& n : kAsfNames)
            isTag = isTag || lower == AsciiLower(n.asf) || lower == n.common;
        if (!isTag)
            kept.push_back(std::move(d));
    }
    return kept;
}

std::string PictureValue(const Picture& p)
{
    std::string v;
    v += static_cast<char>(p.type);
    // The image length comes before the two texts. For "image/jpeg" without a description the
    // fields before the image take 1 + 4 + 22 + 2 = 29 bytes, so an image of up to 65506 bytes
    // still fits a descriptor.
    Put32(v, static_cast<std::uint32_t>(p.data.size()));
    v += Wide(p.mime) + Wide(p.description);
    return v + p.data;
}

// Copies [from, end) of `in` to `out` from `outAt` on.
bool CopyRest(int in, std::uint64_t from, std::uint64_t end, int out, std::uint64_t outAt)
{
    auto at = static_cast<off_t>(from);
    auto to = static_cast<off_t>(outAt);
    while (static_cast<std::uint64_t>(at) < end) {
        // The call moves `at` and `to` on by what it copied, so a partial copy just goes round
        // again and the loop ends when `at` reaches `end`.
        ssize_t r = ::copy_file_range(in, &at, out, &to, end - static_cast<std::uint64_t>(at), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0)
            continue;
        // Nothing copied before `end` means the source is shorter than expected; going on would
        // loop forever.
        if (r == 0)
            return false;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return false;
        // A file system without the kernel's copy: read and write.
        std::string buf(1 << 20, '\0');
        // Starts from wherever the kernel's copy stopped, since both offsets are current, and runs
        // to `end`, which also finishes the outer loop.
        while (static_cast<std::uint64_t>(at) < end) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - std::uint64_t(at), buf.size()));
            if (!ReadAt(in, std::uint64_t(at), buf.data(), n) || !WriteAt(out, std::uint64_t(to), buf.data(), n))
                return false;
            at += static_cast<off_t>(n);
            to += static_cast<off_t>(n);
        }
    }
    return true;
}

} // namespace

std::string AsfName(const std::string& common)
{
    for (const auto& n : kAsfNames)
        if (common == n.common)
            return n.asf;
    return common; // a name of its own is kept under that name
}

// The new header is built whole in memory before `out` is opened, so a damaged source fails
// without creating anything. `out` must be another file than `path`: opening it truncates it while
// the media is still to be read.
bool WriteAsfTags(const std::string& path, const TagList& tags, const std::string& out, std::string& error)
{
    auto fail = [&](const std::string& why) {
        error = "cannot put the tags on " + path + ": " + why;
        return false;
    };
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st { };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        return fail(std::strerror(errno));
    // The fixed start of the header: GUID (16 bytes), size (8), object count (4) and two reserved
    // bytes.
    std::string head(30, '\0');
    if (!ReadAt(in.get(), 0, head.data(), head.size()) || !Is(head, 0, kHeader))
        return fail("it is no ASF file");
    std::uint64_t headerBytes = Get(head, 16, 8);
    std::uint64_t count = Get(head, 24, 4);
    auto fileBytes = static_cast<std::uint64_t>(st.st_size);
    // Tested before the resize below, so a false size can neither ask for a huge buffer nor lead
    // the read past the end of the file.
    if (headerBytes < 30 || headerBytes > kMaxHeaderBytes || headerBytes > fileBytes)
        return fail("its header is damaged");
    head.resize(std::size_t(headerBytes));
    if (!ReadAt(in.get(), 0, head.data(), head.size()))
        return fail("its header is damaged");

    // The old objects, split into those rebuilt and those kept.
    std::vector<std::string> objects;
    std::string oldExtended, extension;
    // Both this and the two indexes below count places in `objects`, not in the old header,
    // because the dropped description objects take no place there.
    std::size_t afterProperties = 0; // where the new descriptions go
    std::size_t fileProperties = std::string::npos, extensionAt = std::string::npos;
    std::size_t at = 30;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + 24 > head.size())
            return fail("its header is damaged");
        std::uint64_t size = Get(head, at + 16, 8);
        // `at` never passes the end of `head`, so the subtraction cannot wrap. A size below 24
        // could not even cover the object's own GUID and size.
        if (size < 24 || size > head.size() - at)
            return fail("its header is damaged");
        std::string object = head.substr(at, std::size_t(size));
        at += std::size_t(size);
        if (Is(object, 0, kContentDescription))
            continue;
        if (Is(object, 0, kExtendedContent)) {
            oldExtended = object.substr(24);
            continue;
        }
        // The file size rewritten at the end lies at bytes 40 to 47 of this object, so a shorter
        // one cannot be used.
        if (Is(object, 0, kFileProperties) && size >= 48) {
            fileProperties = objects.size();
            afterProperties = objects.size() + 1;
        }
        // 46 bytes are the fixed part: 24 of object header, a 16-byte GUID, two more bytes and a
        // 4-byte size of what follows.
        if (Is(object, 0, kHeaderExtension) && size >= 46)
            extensionAt = objects.size();
        objects.push_back(std::move(object));
    }
    if (fileProperties == std::string::npos)
        return fail("its header has no file properties");

    // Content Description: five lengths, then the texts.
    std::string cd;
    std::vector<std::string> texts;
    bool anyText = false;
    // The order is the format's: the lengths and texts carry no names and are told apart by
    // position alone.
    for (const char* name : {"title", "artist", "copyright", "comment"}) {
        std::string v = tags.Get(name);
        anyText = anyText || !v.empty();
        // A missing text has length 0 rather than a lone NUL; "Abc" takes 8 bytes with its NUL.
        texts.push_back(v.empty() ? std::string() : Wide(v));
    }
    texts.emplace_back();
    for (const std::string& t : texts)
        Put16(cd, static_cast<std::uint32_t>(t.size()));
    for (const std::string& t : texts)
        cd += t;

    std::vector<Descriptor> list = KeptDescriptors(oldExtended, tags);
    for (const auto& [name, value] : tags.Fields()) {
        std::string asf = AsfName(name);
        if (asf.empty() || IsContentDescription(name))
            continue;
        std::string text = value;
        // Disc "1" with disctotal "2" is stored as "1/2". A disctotal without a disc is not
        // stored, as AsfName gives it no name.
        if (name == "disc" && tags.Has("disctotal"))
            text += "/" + tags.Get("disctotal");
        list.push_back({asf, kUnicode, Wide(text)});
    }
    std::string library; // Metadata Library records of large pictures
    std::size_t libraryCount = 0;
    for (const Picture& p : tags.Pictures()) {
        std::string value = PictureValue(p);
        // The whole value is measured, not just the image, because the descriptor's 16-bit length
        // covers the picture's type, texts and data together.
        if (value.size() <= 0xFFFF) {
            list.push_back({"WM/Picture", kBytes, value});
            continue;
        }
        std::string name = Wide("WM/Picture");
        Put16(library, 0); // language list index
        Put16(library, 0); // stream number: the file
        Put16(library, static_cast<std::uint32_t>(name.size()));
        Put16(library, kBytes);
        // The length has 32 bits here, which is why large pictures go this way.
        Put32(library, static_cast<std::uint32_t>(value.size()));
        library += name + value;
        ++libraryCount;
    }

    std::vector<std::string> made;
    if (anyText)
        made.push_back(Object(kContentDescription, cd));
    if (!list.empty())
        made.push_back(Descriptors(list));
    if (libraryCount > 0) {
        std::string records;
        Put16(records, static_cast<std::uint32_t>(libraryCount));
        std::string object = Object(kMetadataLibrary, records + library);
        if (extensionAt == std::string::npos) {
            std::string body(reinterpret_cast<const char*>(kHeaderExtensionReserved.data()), 16);
            Put16(body, 6);
            // A placeholder: the size is set below once the inner objects are known. The object
            // made here is exactly 46 bytes, so the substr(46) below is valid and empty.
            Put32(body, 0);
            objects.push_back(Object(kHeaderExtension, body));
            extensionAt = objects.size() - 1;
        }
        std::string& ext = objects[extensionAt];
        std::string inner = ext.substr(46) + object;
        // Keeps the GUID and the two bytes after it; the old size field is left out and written
        // anew for the longer content.
        std::string body = ext.substr(24, 18);
        Put32(body, static_cast<std::uint32_t>(inner.size()));
        ext = Object(kHeaderExtension, body + inner);
    }
    // Has to follow the work on the extension, whose index this insertion may shift. The index of
    // the file properties stays right, as the new objects go in behind it.
    objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(afterProperties), made.begin(), made.end());

    std::string header;
    for (const std::string& o : objects)
        header += o;
    std::string top(reinterpret_cast<const char*>(kHeader.data()), 16);
    Put64(top, 30 + header.size());
    Put32(top, static_cast<std::uint32_t>(objects.size()));
    top += head.substr(28, 2); // the two reserved bytes
    header = top + header;
    // The File Properties object gives the size of the whole file.
    std::size_t propertiesAt = 30;
    for (std::size_t i = 0; i < fileProperties; ++i) // the new objects come after it
        propertiesAt += objects[i].size();
    std::string size;
    // The media keeps its length and only the header changes: a 5,000,000-byte file whose header
    // grows from 5,000 to 7,000 bytes becomes 5,002,000 bytes.
    Put64(size, header.size() + (fileBytes - headerBytes));
    // Eight bytes replace eight, so the header length used for the size above and for the copy
    // below still holds.
    header.replace(propertiesAt + 40, 8, size);

    Fd dst(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (dst.get() < 0)
        return fail("cannot create " + out + ": " + std::strerror(errno));
    // The media lands right behind the new header. The mode is set explicitly because the umask
    // may have narrowed the one given to open, and closing is part of the test so that a failure
    // reported there counts.
    if (!WriteAt(dst.get(), 0, header.data(), header.size())
        || !CopyRest(in.get(), headerBytes, fileBytes, dst.get(), header.size())
        || ::fchmod(dst.get(), st.st_mode & 07777) != 0 || !dst.Close())
        return fail("cannot write " + out + ": " + std::strerror(errno));
    return true;
}

} // namespace qx::tags
