// RIFF INFO lists: read from any chunk position, written at the end.
#include "tags/wavinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "fileio.h"
#include "text/utf8.h"

namespace qx::tags {
namespace {

// INFO names and the common names they hold; the first of a common name is
// the one written.
const struct {
    // Four letters and a NUL, so that IdOf can hand the id out as a C string; comparisons with
    // file data use just the four letters.
    char id[5];
    const char* name;
} kInfoNames[] = {
    {"INAM", "title"},
    {"IART", "artist"},
    {"IPRD", "album"},
    {"ITRK", "track"},
    {"IPRT", "track"},
    {"ICRD", "date"},
    {"IGNR", "genre"},
    {"ICMT", "comment"},
    {"ICOP", "copyright"},
};

// A list larger than this is no list of tags (4 MiB).
constexpr std::uint32_t kMaxInfoBytes = 4u << 20;
// The longest value written; longer ones are cut at a whole character.
constexpr std::size_t kMaxValueBytes = 64u << 10;

// RIFF numbers are little-endian whatever the host is. Each byte is widened before its shift, as a
// top byte of 0x80 or more would not fit a signed int when shifted by 24.
std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutLe32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Chunk {
    char id[4];
    std::uint64_t at = 0; // of its header
    std::uint32_t size = 0; // of its body
    char listType[4] = {}; // for LIST chunks
};

// The chunks of a RIFF/WAVE file in order. `endsClean` tells whether the
// last one ends where the file does (its pad byte may be missing).
struct Layout {
    // In file order, which lets ReadWavInfo prefer later lists and WriteWavInfo look at the last
    // chunk alone.
    std::vector<Chunk> chunks;
    std::uint64_t fileBytes = 0;
    bool endsClean = false;
};

// Goes from header to header without reading the bodies, apart from the type of a LIST. It relies
// on the real file size, not on the size in the RIFF header. On failure it returns nullopt with
// the reason in `why`.
std::optional<Layout> Walk(int fd, std::string& why)
{
    struct stat st { };
    unsigned char head[12];
    if (::fstat(fd, &st) != 0 || !ReadAt(fd, 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0
        || std::memcmp(head + 8, "WAVE", 4) != 0) {
        why = "it is no RIFF/WAVE file";
        return std::nullopt;
    }
    Layout layout;
    layout.fileBytes = static_cast<std::uint64_t>(st.st_size);
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE".
    std::uint64_t at = 12;
    while (at + 8 <= layout.fileBytes) {
        unsigned char h[12];
        if (!ReadAt(fd, at, h, 8)) {
            why = "it cannot be read";
            return std::nullopt;
        }
        Chunk c;
        std::memcpy(c.id, h, 4);
        c.at = at;
        c.size = Le32(h + 4);
        if (std::memcmp(c.id, "LIST", 4) == 0 && c.size >= 4 && ReadAt(fd, at + 8, h + 8, 4))
            std::memcpy(c.listType, h + 8, 4);
        layout.chunks.push_back(c);
        // Bodies of odd size are followed by a pad byte that the size leaves out: a body of 5
        // bytes moves on by 8 + 5 + 1 = 14. Chunks thus start at even offsets, and the 64-bit sum
        // cannot wrap for a size near 4 GiB.
        at += 8 + std::uint64_t {c.size} + (c.size & 1);
    }
    layout.endsClean = at == layout.fileBytes || (at == layout.fileBytes + 1 && !layout.chunks.empty());
    return layout;
}

// listType stays zero unless Walk could read it from a LIST body of at least 4 bytes, so a match
// also means that the body holds its type.
bool IsInfo(const Chunk& c) { return std::memcmp(c.id, "LIST", 4) == 0 && std::memcmp(c.listType, "INFO", 4) == 0; }

const char* NameOf(const char* id)
{
    for (const auto& n : kInfoNames)
        if (std::memcmp(n.id, id, 4) == 0)
            return n.name;
    return nullptr;
}

const char* IdOf(const std::string& name)
{
    for (const auto& n : kInfoNames)
        if (name == n.name)
            return n.id;
    return nullptr;
}

// Programs before UTF-8 wrote these in Latin-1 (or their code page).
std::string InfoText(std::string raw)
{
    // Values end with a NUL that is not part of the text; without one, find gives npos and the
    // whole value stays.
    raw = raw.substr(0, raw.find('\0'));
    // The conversion serves only as a test for well-formed UTF-8, and its result is dropped. "Caf"
    // followed by the lone byte 0xE9 is refused and read as Latin-1 instead.
    if (qx::text::Utf8ToUtf16(raw, qx::text::Invalid::Refuse))
        return raw;
    return Latin1ToUtf8(raw);
}

void ReadInfoList(int fd, const Chunk& c, std::uint64_t fileBytes, TagList& tags, std::string& warning)
{
    // Checked before the body is allocated, as the size comes from the file and could ask for
    // almost 4 GiB.
    if (c.size > kMaxInfoBytes || c.at + 8 + c.size > fileBytes) {
        warning = "its INFO list is larger than the file or than any list of tags; its tags were ignored";
        return;
    }
    std::string body(c.size, '\0');
    if (!ReadAt(fd, c.at + 8, body.data(), body.size())) {
        warning = "its INFO list cannot be read";
        return;
    }
    // The body begins with the 4 bytes "INFO"; the fields follow, each with an id, a size, the
    // value and a pad byte after an odd size.
    std::size_t at = 4;
    while (at + 8 <= body.size()) {
        auto size = Le32(reinterpret_cast<const unsigned char*>(body.data() + at + 4));
        // The loop condition guarantees at + 8 <= body.size(), so the subtraction cannot wrap.
        // Fields set before a bad one are kept.
        if (size > body.size() - at - 8) {
            warning = "a field of its INFO list runs past the list; the rest of its tags was ignored";
            return;
        }
        if (const char* name = NameOf(body.data() + at))
            tags.Set(name, InfoText(body.substr(at + 8, size))); // a later list is newer
        at += 8 + std::size_t {size} + (size & 1);
    }
}

} // namespace

bool IsWavFile(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char head[12];
    return fd.get() >= 0 && ReadAt(fd.get(), 0, head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0
        && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Gives what could be read, even when some list is bad. `warning` is written only when something
// went wrong, so a file without an INFO list gives no tags and no warning.
TagList ReadWavInfo(const std::string& path, std::string& warning)
{
    TagList tags;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        warning = std::string("it cannot be opened: ") + std::strerror(errno);
        return tags;
    }
    std::string why;
    std::optional<Layout> layout = Walk(fd.get(), why);
    if (!layout) {
        warning = why;
        return tags;
    }
    for (const Chunk& c : layout->chunks)
        if (IsInfo(c))
            ReadInfoList(fd.get(), c, layout->fileBytes, tags, warning);
    return tags;
}

// Builds the whole list in memory first, then writes it at the end of the file, so the chunks
// before it do not move. Fields without an INFO name are left out.
bool WriteWavInfo(const std::string& path, const TagList& tags, std::string& error)
{
    auto fail = [&](const std::string& why) {
        error = "cannot put the tags on " + path + ": " + why;
        return false;
    };
    Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(std::strerror(errno));
    std::string why;
    std::optional<Layout> layout = Walk(fd.get(), why);
    if (!layout)
        return fail(why);
    // After a chunk that is cut short or trailed by stray bytes, a reader going by chunk sizes
    // would not arrive at the new list.
    if (!layout->endsClean)
        return fail("its last chunk does not end where the file does");
    // An INFO list at the end is ours (or an earlier program's): replaced.
    std::uint64_t end = layout->fileBytes;
    if (!layout->chunks.empty() && IsInfo(layout->chunks.back()))
        end = layout->chunks.back().at;
    std::string list = "LIST";
    // Holds the place of the size, which is known once all fields are in.
    PutLe32(list, 0);
    list += "INFO";
    std::vector<std::string> written;
    for (const auto& [name, value] : tags.Fields()) {
        const char* id = IdOf(name);
        // One field per id. With eight ids to write and values cut at 64 KiB, the list stays far
        // below kMaxInfoBytes, so ReadInfoList accepts it.
        if (!id || std::find(written.begin(), written.end(), id) != written.end())
            continue;
        written.emplace_back(id);
        std::string text = CutUtf8(value, kMaxValueBytes) + '\0';
        list.append(id, 4);
        // The size counts the closing NUL but not the pad: "Hi" is stored as size 3, three bytes
        // and one pad byte.
        PutLe32(list, static_cast<std::uint32_t>(text.size()));
        list += text;
        if (text.size() & 1)
            list += '\0';
    }
    if (written.empty() && end == layout->fileBytes)
        return true; // nothing it can hold, nothing to replace
    // `end` is odd only when the last chunk lacks its pad byte; the list must start at an even
    // offset, so the byte is supplied here.
    std::string pad = (end & 1) ? std::string(1, '\0') : std::string();
    std::uint64_t total = end + pad.size() + (written.empty() ? 0 : list.size());
    // The RIFF size is 32 bits wide and leaves out its own 8 header bytes. Walk has read 12 bytes,
    // so `total` cannot be below 8.
    if (total - 8 > 0xFFFFFFFFu)
        return fail("the file would grow past the 4 GiB a WAV file can hold");
    std::string bytes = pad;
    if (!written.empty()) {
        std::string size;
        PutLe32(size, static_cast<std::uint32_t>(list.size() - 8));
        list.replace(4, 4, size);
        bytes += list;
    }
    std::string riff;
    PutLe32(riff, static_cast<std::uint32_t>(total - 8));
    unsigned char oldRiff[4];
    if (!ReadAt(fd.get(), 4, oldRiff, 4))
        return fail(std::strerror(errno));
    // With no field to write, `bytes` is empty and ftruncate alone takes the old list off. The
    // RIFF size goes last, once the file has its new length.
    if (!WriteAt(fd.get(), end, bytes.data(), bytes.size()) || ::ftruncate(fd.get(), static_cast<off_t>(total)) != 0
        || !WriteAt(fd.get(), 4, riff.data(), 4)) {
        // Saved first, because the calls that undo the write may change errno.
        int err = errno;
        // Back to the file without a list: its old end and old size.
        if (::ftruncate(fd.get(), static_cast<off_t>(end)) == 0 && end == layout->fileBytes)
            WriteAt(fd.get(), 4, oldRiff, 4);
        return fail(std::strerror(err));
    }
    return true;
}

} // namespace qx::tags
