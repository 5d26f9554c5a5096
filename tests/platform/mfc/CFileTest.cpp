/*
 * Tests CFile on real files: opening modes, reading, writing and seeking, sharing, and closing.
 * Errors reach the caller in two ways, and both are covered: Open returns FALSE and can fill in an
 * exception object, while the constructor and later operations throw a CFileException pointer.
 * CauseOf turns the thrown kind into a plain number that a test can compare. Several tests also
 * pass m_hFile to kernel32 calls to see whether the handle is still live.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "TempPrefix.h"
#include "mfc/file.h"
#include "win32/kernel32.h"

namespace {

// Runs f and returns the cause of the CFileException it throws (-1: none thrown).
template<class F> int CauseOf(F f)
{
    try {
        f();
    } catch (CFileException* e) {
        // The cause is copied first, because Delete destroys the exception object.
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

TEST(CFile, CreateReadWriteTruncates)
{
    std::string path = qxtest::WriteFile(qxtest::TestRoot() + "/out.wav", std::string(5000, 'o'));
    CFile f;
    // modeCreate alone cuts the existing 5000 bytes to nothing.
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_EQ(f.GetLength(), 0u);
    f.Write("RIFF....", 8);
    f.Write("data", 4);
    EXPECT_EQ(f.GetPosition(), 12u);
    f.SeekToBegin();
    // Overwrites the first 4 of 12 bytes: the position becomes 4 and the length stays 12.
    f.Write("RIFX", 4);
    EXPECT_EQ(f.GetPosition(), 4u);
    EXPECT_EQ(f.SeekToEnd(), 12u);
    // Goes to 12 - 4 = 8, so a request for 8 bytes gets the 4 that are left. The zeroed buffer
    // then ends the string.
    f.Seek(-4, CFile::end);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "data");
    // The end of the file is a count of 0 and not an exception.
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    f.Close();
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);
    EXPECT_EQ(qxtest::ReadFile(path), "RIFX....data");
    f.Close(); // closing twice is harmless
}

TEST(CFile, NoTruncateKeepsAndLengthChanges)
{
    std::string path = qxtest::WriteFile(qxtest::TestRoot() + "/keep", "0123456789");
    // modeNoTruncate makes modeCreate keep a file that already exists, here with its 10 bytes.
    CFile f(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(f.GetLength(), 10u);
    f.SetLength(4);
    EXPECT_EQ(f.GetLength(), 4u);
    f.Flush();
    // The handle is a kernel32 file handle.
    EXPECT_EQ(GetFileSize(f.m_hFile, nullptr), 4u);
    EXPECT_STREQ(f.GetFilePath(), path.c_str());
}

TEST(CFile, OpenFailuresAreResultsWithDetails)
{
    const std::string root = qxtest::TestRoot();
    std::string dir = qxtest::MakeDir("afolder");
    // The folder exists but cannot be opened as a file, so it gives accessDenied. The name of 5000
    // characters is longer than a file system accepts and gives badPath, not fileNotFound.
    struct Case {
        std::string path;
        UINT flags;
        int cause;
    } cases[] = {
        {root + "/missing", CFile::modeRead, CFileException::fileNotFound},
        {root + "/no/such/folder/x", CFile::modeCreate | CFile::modeWrite, CFileException::fileNotFound},
        {dir, CFile::modeRead, CFileException::accessDenied},
        {dir, CFile::modeCreate | CFile::modeReadWrite, CFileException::accessDenied},
        {"", CFile::modeRead, CFileException::fileNotFound},
        {root + "/" + std::string(5000, 'n'), CFile::modeCreate | CFile::modeWrite, CFileException::badPath},
    };
    for (const auto& c : cases) {
        CFile f;
        CFileException e;
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags, &e)) << c.path;
        EXPECT_EQ(e.m_cause, c.cause) << c.path;
        EXPECT_EQ(f.m_hFile, CFile::hFileNull);
        // The exception object is optional; without it the failure must still come back as FALSE
        // and not be thrown.
        EXPECT_FALSE(f.Open(c.path.c_str(), c.flags)) << "without an exception object";
    }
    CFileException e;
    CFile f;
    f.Open((root + "/missing").c_str(), CFile::modeRead, &e);
    char text[256];
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof text));
    EXPECT_NE(std::strstr(text, "missing"), nullptr) << text;
    // Room for 4 characters and the ending zero: a long message is cut and still counts as a
    // success.
    char tiny[5];
    ASSERT_TRUE(e.GetErrorMessage(tiny, sizeof tiny));
    EXPECT_EQ(std::strlen(tiny), 4u);

    // A constructor has no result to return, so the same failure is thrown.
    EXPECT_EQ(
        CauseOf([&] { CFile thrown((root + "/missing").c_str(), CFile::modeRead); }), CFileException::fileNotFound);
}

TEST(CFile, ErrorsAfterOpeningAreThrown)
{
    CFile full;
    // /dev/full opens normally and refuses each write for lack of space, which gives a full disk
    // without filling one.
    ASSERT_TRUE(full.Open("/dev/full", CFile::modeWrite));
    char block[2352] = {};
    EXPECT_EQ(CauseOf([&] { full.Write(block, sizeof block); }), CFileException::diskFull);

    std::string path = qxtest::WriteFile(qxtest::TestRoot() + "/ro", "abc");
    CFile ro(path.c_str(), CFile::modeRead);
    EXPECT_EQ(CauseOf([&] { ro.Write("x", 1); }), CFileException::accessDenied);
    // Ten bytes before the start would be a negative position.
    EXPECT_EQ(CauseOf([&] { ro.Seek(-10, CFile::begin); }), CFileException::badSeek);

    // A file object that never opened reports every use as a file error.
    CFile none;
    char c;
    EXPECT_EQ(CauseOf([&] { none.GetLength(); }), CFileException::invalidFile);
    EXPECT_EQ(CauseOf([&] { none.Read(&c, 1); }), CFileException::invalidFile);
    EXPECT_EQ(CauseOf([&] { none.Write(&c, 1); }), CFileException::invalidFile);

    EXPECT_EQ(CauseOf([&] { CFile::Remove((qxtest::TestRoot() + "/nothing").c_str()); }), CFileException::fileNotFound);
    // `ro` still has the file open here; removing it must succeed all the same, and -1 means
    // nothing was thrown.
    EXPECT_EQ(CauseOf([&] { CFile::Remove(path.c_str()); }), -1);
    EXPECT_FALSE(qxtest::FileExists(path));
}

TEST(CFile, AReaderMeasuresBesideTheWriter)
{
    std::string path = qxtest::TestRoot() + "/growing.wav";
    CFile writer(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
    CFile reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(reader.GetLength(), 0u);
    // There is no Flush before the reader measures, so written data must show in the length at
    // once. The temporary string lives until the call ends.
    writer.Write(std::string(4096, 'a').data(), 4096);
    EXPECT_EQ(reader.GetLength(), 4096u);
    reader.Close();
    // Open a second object on the same object is refused while it is open.
    EXPECT_FALSE(writer.Open(path.c_str(), CFile::modeRead));
}

TEST(CFile, DestructorAndAbortClose)
{
    std::string path = qxtest::TestRoot() + "/closed";
    HANDLE h;
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        h = f.m_hFile;
        // Shows that the handle is live inside the block, so that the failing CloseHandle below
        // means something.
        EXPECT_NE(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    }
    EXPECT_FALSE(CloseHandle(h)) << "the destructor closed the file";
    CFile f(path.c_str(), CFile::modeRead);
    h = f.m_hFile;
    // Abort must give up the handle as Close does; the copy in `h` is used to check that it is
    // really closed.
    f.Abort();
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);
    EXPECT_FALSE(CloseHandle(h));
}

} // namespace
