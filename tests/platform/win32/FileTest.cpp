/*
 * Runs the Win32 file calls against real files under the test root and checks results, last errors
 * and the bytes on disk. The tests go from opening, through reading, seeking and resizing, to
 * handle checks, sharing, write errors and path calls. Most open files sit in the Handle guard, so
 * they are closed even when an ASSERT leaves the test early. GetLastError is read straight after
 * the call it belongs to, since a later call may overwrite it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "TempPrefix.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace {

// Owns a file handle and closes it at the end of the scope. It tests for INVALID_HANDLE_VALUE
// because that, not null, is what a failed CreateFileA returns.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle)
        : h(handle)
    {
    }
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // A copy would close the same handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

TEST(Files, CreationDispositions)
{
    const std::string dir = qxtest::MakeDir("dispositions");
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        // Also set on success: CREATE_ALWAYS and OPEN_ALWAYS return a good handle together with
        // ERROR_ALREADY_EXISTS when the file was there.
        DWORD error; // last error after the call
        // 5 is the untouched "hello", 0 a new or emptied file.
        size_t sizeAfter;
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
    };
    int i = 0;
    for (const auto& c : cases) {
        // i moves on here, so the messages below count from 1: "case 1" is the first row.
        std::string path = dir + "/f" + std::to_string(i++);
        if (c.exists)
            qxtest::WriteFile(path, "hello");
        // A value no row expects, so the ERROR_SUCCESS rows prove that the call sets the last
        // error itself.
        SetLastError(12345);
        Handle f(CreateFileA(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_EQ(f.h != INVALID_HANDLE_VALUE, c.opens) << "case " << i;
        EXPECT_EQ(GetLastError(), c.error) << "case " << i;
        // With neither an earlier file nor a successful open there is nothing on disk to measure.
        if (c.opens || c.exists) {
            EXPECT_EQ(qxtest::ReadFile(path).size(), c.sizeAfter) << "case " << i;
        }
    }
}

TEST(Files, ReadWriteSeekSizeTruncate)
{
    std::string path = qxtest::TestRoot() + "/rw.bin";
    Handle f(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_NE(f.h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(f.h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(GetFileSize(f.h, nullptr), 10u);

    EXPECT_EQ(SetFilePointer(f.h, 2, nullptr, FILE_BEGIN), 2u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(f.h, buf, 3, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "234");
    // One before the end of ten bytes is 9, which leaves a single byte for the next read.
    EXPECT_EQ(SetFilePointer(f.h, -1, nullptr, FILE_END), 9u);
    // Reading at the end succeeds with fewer bytes, then with none.
    ASSERT_TRUE(ReadFile(f.h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(ReadFile(f.h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);

    // Before the start is refused and the position is kept.
    EXPECT_EQ(SetFilePointer(f.h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER pos {}, zero {};
    // Moving by zero from the current position only reports it: still 10, the end reached by the
    // reads above.
    ASSERT_TRUE(SetFilePointerEx(f.h, zero, &pos, FILE_CURRENT));
    EXPECT_EQ(pos.QuadPart, 10);

    // Beyond 4 GiB through the high part; the file is sparse.
    LONG high = 1;
    // The high part goes in and comes out through the pointer: 1 * 2^32 + 4 is returned as low 4
    // and high 1.
    EXPECT_EQ(SetFilePointer(f.h, 4, &high, FILE_BEGIN), 4u);
    EXPECT_EQ(high, 1);
    ASSERT_TRUE(SetEndOfFile(f.h));
    LARGE_INTEGER size {};
    ASSERT_TRUE(GetFileSizeEx(f.h, &size));
    EXPECT_EQ(size.QuadPart, (LONGLONG {1} << 32) + 4);
    DWORD sizeHigh = 0;
    // The same size in two halves; the low half alone would look like a file of 4 bytes.
    EXPECT_EQ(GetFileSize(f.h, &sizeHigh), 4u);
    EXPECT_EQ(sizeHigh, 1u);

    // Without the high part, a position past 4 GiB is refused and not taken.
    EXPECT_EQ(SetFilePointer(f.h, 7, nullptr, FILE_BEGIN), 7u);
    // The file has 4294967300 bytes, so this asks for 4294967298, which does not fit in 32 bits.
    // The next check finds the position still at 7.
    EXPECT_EQ(SetFilePointer(f.h, -2, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(SetFilePointer(f.h, 0, nullptr, FILE_CURRENT), 7u);

    // SetEndOfFile cuts at the current position, so the seek to 5 decides that "01234" remains.
    EXPECT_EQ(SetFilePointer(f.h, 5, nullptr, FILE_BEGIN), 5u);
    ASSERT_TRUE(SetEndOfFile(f.h));
    EXPECT_TRUE(FlushFileBuffers(f.h));
    EXPECT_EQ(qxtest::ReadFile(path), "01234");
}

TEST(Files, HandlesAreCheckedAndClosedOnce)
{
    std::string path = qxtest::WriteFile(qxtest::TestRoot() + "/once", "x");
    // A bare HANDLE and not the guard, because the test closes it itself and then uses it again on
    // purpose.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_GE(QxGetFileDescriptor(h), 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    char c;
    // Preset to 7, so the check for 0 shows that a failed read still clears the count.
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(QxGetFileDescriptor(nullptr), -1);

    // An event is no file.
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Unlike CreateFileA, CreateEventA reports failure with null.
    ASSERT_NE(ev, nullptr);
    EXPECT_FALSE(WriteFile(ev, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(ev);
}

TEST(Files, AReaderOpensBesideAWriter)
{
    std::string path = qxtest::TestRoot() + "/shared";
    // Share mode 0 would keep a second opener out on Windows; here the reader is expected to get
    // in all the same.
    Handle writer(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_NE(writer.h, INVALID_HANDLE_VALUE);
    Handle reader(CreateFileA(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(reader.h, INVALID_HANDLE_VALUE);
    DWORD n;
    ASSERT_TRUE(WriteFile(writer.h, "abcd", 4, &n, nullptr));
    // The size is asked through the other handle while the writer is still open, so written bytes
    // must not wait in a buffer until the close.
    EXPECT_EQ(GetFileSize(reader.h, nullptr), 4u);
}

TEST(Files, WriteErrorsReachTheCaller)
{
    // On Linux this device opens normally but fails each write with "no space left", which gives a
    // full disk without filling one.
    Handle full(CreateFileA("/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(full.h, INVALID_HANDLE_VALUE);
    DWORD n = 99;
    EXPECT_FALSE(WriteFile(full.h, "abc", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(n, 0u);
    // A read-only handle cannot write.
    std::string path = qxtest::WriteFile(qxtest::TestRoot() + "/ro", "x");
    Handle ro(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(WriteFile(ro.h, "abc", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Paths, DeleteAttributesAndFolders)
{
    const std::string root = qxtest::TestRoot();
    std::string file = qxtest::WriteFile(root + "/del", "x");
    std::string dir = qxtest::MakeDir("adir");

    // Masked, because other attribute bits may be set beside the directory one.
    EXPECT_EQ(GetFileAttributesA(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA((root + "/none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_FALSE(qxtest::FileExists(file));
    struct Case {
        std::string path;
        DWORD error;
    } failures[] = {
        {file, ERROR_FILE_NOT_FOUND},
        {root + "/nofolder/x", ERROR_FILE_NOT_FOUND},
        {dir, ERROR_ACCESS_DENIED},
        {"", ERROR_PATH_NOT_FOUND},
    };
    // The first row is the file deleted just above, so a second delete fails. A folder is refused
    // with ERROR_ACCESS_DENIED and an empty path has an error of its own.
    for (const auto& c : failures) {
        EXPECT_FALSE(DeleteFileA(c.path.c_str())) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }

    EXPECT_TRUE(CreateDirectoryA((root + "/made").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((root + "/made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A missing parent gives ERROR_PATH_NOT_FOUND here, while DeleteFileA above reports
    // ERROR_FILE_NOT_FOUND for it.
    EXPECT_FALSE(CreateDirectoryA((root + "/no/made").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Files, AFolderCannotBeOpenedAsAFile)
{
    std::string dir = qxtest::MakeDir("notafile");
    // A POSIX open for reading succeeds on a folder, so the refusal needs a check of its own in
    // CreateFileA.
    HANDLE h = CreateFileA(dir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

} // namespace
