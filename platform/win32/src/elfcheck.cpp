// The file check that stands before every load of a library by path: the
// dynamic loader maps the segments the program headers name and faults on
// a page past the end of the file, so a cut-off library must be refused
// before it gets there.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win32/probe.h"

namespace {

#if defined(__x86_64__)
// Decides whether the file at a path is a complete shared library for the machine this code is
// built for, and words the reason when it is not. The build picks the expected processor, word
// size and byte order. Check then works from the outside in: file kind, ELF header, program header
// table, segments, each step relying on what the earlier ones proved. An empty string means
// success, which the exported function turns into TRUE.
constexpr unsigned kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
#else
#error "name this machine's ELF machine number"
#endif

#if __SIZEOF_POINTER__ == 8
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Loops because pread may return fewer bytes than asked. Reaching the end of the file before size
// bytes counts as failure, just like an error.
bool ReadAt(int fd, void* buffer, size_t size, off_t at)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, at);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// Empty when the file is sound, else why not.
std::string Check(const char* path)
{
    Fd file {::open(path, O_RDONLY | O_CLOEXEC)};
    struct stat st { };
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    auto size = static_cast<unsigned long long>(st.st_size);
    if (size == 0)
        return "is empty";
    Ehdr eh {};
    if (size < sizeof eh || !ReadAt(file.fd, &eh, sizeof eh, 0)) {
        // A 20-byte file that starts with the ELF magic is reported as cut short, while other
        // files too small for a header are reported as no library at all.
        if (size >= SELFMAG && ReadAt(file.fd, &eh, SELFMAG, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0)
            return "is cut short: " + std::to_string(size) + " bytes hold no whole ELF header";
        return "is not a shared library (it has no ELF header)";
    }
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "is not a shared library (it has no ELF header)";
    if (eh.e_ident[EI_CLASS] != kClass)
        return eh.e_ident[EI_CLASS] == ELFCLASS32 ? "is a 32-bit library; this machine loads 64-bit ones"
                                                  : "is a library of another word size than this machine's";
    // Byte order must be settled before multi-byte fields are compared: machine 183 (0x00B7) read
    // in the wrong order would come out as 46848 (0xB700).
    if (eh.e_ident[EI_DATA] != kData)
        return "is a library of the other byte order";
    if (eh.e_machine != kMachine)
        return "is a library for another kind of processor (ELF machine " + std::to_string(eh.e_machine) + ")";
    if (eh.e_type != ET_DYN)
        return "is not a shared library (ELF type " + std::to_string(eh.e_type) + ")";
    if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0)
        return "is damaged: its program headers are missing or malformed";
    // Nine 56-byte headers at offset 64 end at 64 + 504 = 568, so a 500-byte file is refused.
    // Testing e_phoff by itself as well catches an offset so large that the sum wraps to a small
    // number.
    unsigned long long tableEnd = static_cast<unsigned long long>(eh.e_phoff) + 1ull * eh.e_phnum * sizeof(Phdr);
    if (eh.e_phoff > size || tableEnd > size)
        return "is cut short: its program headers end at byte " + std::to_string(tableEnd) + " of a "
            + std::to_string(size) + "-byte file";
    std::vector<Phdr> headers(eh.e_phnum);
    if (!ReadAt(file.fd, headers.data(), headers.size() * sizeof(Phdr), static_cast<off_t>(eh.e_phoff)))
        return std::string("cannot be read: ") + std::strerror(errno);
    for (size_t i = 0; i < headers.size(); ++i) {
        const Phdr& ph = headers[i];
        // A segment without file bytes, such as one that is only zero-filled memory, cannot be cut
        // short.
        if (ph.p_type == PT_NULL || ph.p_filesz == 0)
            continue;
        // Offset 8192 plus 4096 bytes ends at 12288, which a 10000-byte file cannot supply. A sum
        // smaller than its own offset has wrapped and is refused too.
        unsigned long long end = static_cast<unsigned long long>(ph.p_offset) + ph.p_filesz;
        if (end < ph.p_offset || end > size)
            return "is cut short: segment " + std::to_string(i) + " ends at byte " + std::to_string(end) + " of a "
                + std::to_string(size) + "-byte file";
        if (ph.p_type == PT_LOAD && ph.p_filesz > ph.p_memsz)
            return "is damaged: segment " + std::to_string(i) + " holds more bytes in the file than in memory";
    }
    return {};
}

} // namespace

extern "C" {

// The reason is cut to cchReason, terminator included, and becomes an empty string on success. A
// caller that wants only the verdict may pass a null buffer.
BOOL WINAPI QxCheckLibraryFile(LPCSTR pszPath, LPSTR pszReason, DWORD cchReason)
{
    std::string reason = pszPath ? Check(pszPath) : std::string("has no name");
    if (pszReason && cchReason > 0)
        std::snprintf(pszReason, cchReason, "%s", reason.c_str());
    return reason.empty() ? TRUE : FALSE;
}

} // extern "C"
