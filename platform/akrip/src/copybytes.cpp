// Copies of image bytes into a file. The kernel's copy_file_range is as
// fast as a plain copy only into a page-aligned destination; into any other
// offset (a WAV file's audio starts at byte 44) it runs about 1.4 times
// slower than reading and writing through a buffer of about a MiB, which is
// also the way a caller who wants to see the bytes needs. Larger buffers
// fall out of the cache and are slower again.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "disc.h"

namespace qx::akrip {
namespace {

constexpr std::uint32_t kFramesPerPiece = 446; // 1,048,992 bytes

bool PageAligned(int fd)
{
    static const long page = ::sysconf(_SC_PAGESIZE);
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at >= 0 && page > 0 && at % page == 0;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t bytes, int& err)
{
    while (bytes > 0) {
        ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

bool KernelCopy(int inFd, std::uint64_t offset, std::uint64_t bytes, int outFd, int& err)
{
    auto at = static_cast<off_t>(offset);
    while (bytes > 0) {
        ssize_t done = ::copy_file_range(inFd, &at, outFd, nullptr, bytes, 0);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            err = done < 0 ? errno : 0;
            return false;
        }
        bytes -= static_cast<std::uint64_t>(done);
    }
    return true;
}

} // namespace

bool CopyBytes(int inFd, std::uint64_t offset, std::uint64_t bytes, int outFd, std::uint32_t lba,
    const Disc::CopySeen* seen, int& err)
{
    err = 0;
    if (!seen && PageAligned(outFd))
        return KernelCopy(inFd, offset, bytes, outFd, err);
    // One piece buffer per copying thread, kept for its next copy.
    constexpr std::size_t kPieceBytes = std::size_t {kFramesPerPiece} * kFrameBytes;
    thread_local std::unique_ptr<std::uint8_t[]> t_piece(new std::uint8_t[kPieceBytes]);
    while (bytes > 0) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kPieceBytes));
        if (!ReadAll(inFd, t_piece.get(), n, offset, err) || !WriteAll(outFd, t_piece.get(), n, err))
            return false;
        if (seen)
            (*seen)(lba, static_cast<std::uint32_t>(n / kFrameBytes), t_piece.get());
        offset += n;
        bytes -= n;
        lba += static_cast<std::uint32_t>(n / kFrameBytes);
    }
    return true;
}

} // namespace qx::akrip
