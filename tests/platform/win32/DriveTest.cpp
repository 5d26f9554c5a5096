/*
 * Checks how drive letters get their type and target: entries go in through QxMapDrive and are
 * read back with GetDriveTypeA, QxResolveDrive and QxResolveDrives. The tests do not clear the map
 * behind them: the first leaves d to i mapped, while the last expects a single CD drive in the
 * whole alphabet. Each therefore relies on starting with a fresh map, as in a process of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "TempPrefix.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace {

TEST(Drives, TypesComeFromTheDriveMap)
{
    std::string music = qxtest::MakeDir("music");
    // Upper case in the extension, and in the letter it is mapped to below, must make no
    // difference.
    std::string cue = qxtest::WriteFile(qxtest::TestRoot() + "/disc.CUE", "FILE \"disc.bin\" BINARY\n");
    std::string toc = qxtest::WriteFile(qxtest::TestRoot() + "/disc.toc", "CD_DA\n");
    std::string other = qxtest::WriteFile(qxtest::TestRoot() + "/notes.txt", "x");
    ASSERT_TRUE(QxMapDrive('d', music.c_str()));
    ASSERT_TRUE(QxMapDrive('E', cue.c_str()));
    ASSERT_TRUE(QxMapDrive('f', toc.c_str()));
    ASSERT_TRUE(QxMapDrive('g', "/dev/null")); // any device counts as a CD drive
    // Mapping a path that does not exist succeeds; the lookup is what reports that there is no
    // root. The plain text file on i ends the same way.
    ASSERT_TRUE(QxMapDrive('h', (qxtest::TestRoot() + "/gone").c_str()));
    ASSERT_TRUE(QxMapDrive('i', other.c_str()));

    // c is never mapped here and still counts as fixed. A root is a letter and a colon with at
    // most one slash of either kind, so "d" and "d:\music" are none.
    struct Case {
        const char* root;
        UINT type;
    } cases[] = {
        {"c:\\", DRIVE_FIXED},
        {"C:/", DRIVE_FIXED},
        {"d:", DRIVE_FIXED},
        {"D:\\", DRIVE_FIXED},
        {"e:\\", DRIVE_CDROM},
        {"f:/", DRIVE_CDROM},
        {"g:\\", DRIVE_CDROM},
        {"h:\\", DRIVE_NO_ROOT_DIR},
        {"i:\\", DRIVE_NO_ROOT_DIR},
        {"z:\\", DRIVE_NO_ROOT_DIR},
        {"d:\\music", DRIVE_NO_ROOT_DIR},
        {"1:\\", DRIVE_NO_ROOT_DIR},
        {"", DRIVE_NO_ROOT_DIR},
        {"d", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDriveTypeA(c.root), c.type) << c.root;
    UINT types[26] = {};
    QxResolveDrives(types);
    // Index 0 is a and 25 is z. A null buffer of size 0 asks for the type alone.
    for (char letter = 'a'; letter <= 'z'; ++letter)
        EXPECT_EQ(types[letter - 'a'], QxResolveDrive(letter, nullptr, 0)) << letter << ": all at once as one by one";

    char target[MAX_PATH];
    EXPECT_EQ(QxResolveDrive('c', target, sizeof target), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_STREQ(target, "/");
    EXPECT_EQ(QxResolveDrive('e', target, sizeof target), static_cast<UINT>(DRIVE_CDROM));
    EXPECT_EQ(target, cue);
}

TEST(Drives, MappingAndUnmapping)
{
    std::string dir = qxtest::MakeDir("fixed");
    ASSERT_TRUE(QxMapDrive('c', dir.c_str()));
    // An explicit entry may replace the built-in c, but a second one is refused and the first
    // stays, as the target read below shows.
    EXPECT_FALSE(QxMapDrive('C', "/"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    char target[MAX_PATH];
    QxResolveDrive('c', target, sizeof target);
    EXPECT_EQ(target, dir);
    // Too small for the target: the type still, the buffer empty.
    char small[4] = "abc";
    // The buffer starts as "abc", so one left untouched would fail the next check.
    EXPECT_EQ(QxResolveDrive('c', small, sizeof small), static_cast<UINT>(DRIVE_FIXED));
    EXPECT_STREQ(small, "");

    EXPECT_TRUE(QxUnmapDrive('c'));
    // Only the built-in c is left, which cannot be unmapped and points to "/" again.
    EXPECT_FALSE(QxUnmapDrive('c'));
    QxResolveDrive('c', target, sizeof target);
    EXPECT_STREQ(target, "/");

    EXPECT_FALSE(QxMapDrive('?', "/"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DRIVE));
    EXPECT_FALSE(QxMapDrive('x', ""));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Drives, ACdEntryTakesThePlaceOfDevices)
{
    // With a CD image mapped, no /dev/sr* device gets a letter of its own.
    std::string cue = qxtest::WriteFile(qxtest::TestRoot() + "/only.cue", "x");
    ASSERT_TRUE(QxMapDrive('k', cue.c_str()));
    int cds = 0;
    for (char l = 'a'; l <= 'z'; ++l)
        cds += QxResolveDrive(l, nullptr, 0) == DRIVE_CDROM;
    EXPECT_EQ(cds, 1);
}

} // namespace
