/*
 * Walks the chunks of a RIFF file by absolute offset until it meets the audio, noting the byte
 * rate on the way. Reads go through ReadAt, which leaves the descriptor's file position alone and
 * whose error code decides the wording of a failure.
 */
#include "WavData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quenlix {
namespace {

std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

bool ReadAt(int fd, void* out, std::size_t bytes, std::uint64_t offset, int& err)
{
    auto* at = static_cast<char*>(out);
    while (bytes > 0) {
        ssize_t n = ::pread(fd, at, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of the file, where errno means nothing, hence the separate -1.
        if (n <= 0) {
            err = n < 0 ? errno : -1;
            return false;
        }
        at += n;
        offset += static_cast<std::uint64_t>(n);
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool FindWavData(int fd, WavData& out, std::string& error)
{
    out = WavData {};
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto fileBytes = static_cast<std::uint64_t>(st.st_size);
    unsigned char head[12];
    int err = 0;
    if (!ReadAt(fd, head, sizeof head, 0, err) || std::memcmp(head, "RIFF", 4) != 0
        || std::memcmp(head + 8, "WAVE", 4) != 0) {
        // A file shorter than 12 bytes leaves err at -1 and gets the same text as a wrong
        // signature.
        error = err > 0 ? std::strerror(err) : "it is no WAV file";
        return false;
    }
    for (std::uint64_t at = 12; at + 8 <= fileBytes;) {
        unsigned char chunk[16];
        if (!ReadAt(fd, chunk, 8, at, err))
            break;
        std::uint64_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            // This overwrites the chunk header, whose size is already saved; the byte rate is at
            // offset 8 of the fmt body.
            if (!ReadAt(fd, chunk, sizeof chunk, at + 8, err))
                break;
            out.byteRate = Le32(chunk + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A header written before the length was known says more than is there.
            out.offset = at + 8;
            out.bytes = std::min(size, fileBytes - out.offset);
            return true;
        }
        // Chunks are padded to even length: one of 5 bytes at 12 puts the next at 26. The 64-bit
        // sum cannot wrap on a huge size.
        at += 8 + size + (size & 1);
    }
    error = err > 0 ? std::strerror(err) : "it has no data chunk";
    return false;
}

} // namespace quenlix
