/*
 * Tests CFileFind against a real folder that holds plain files, a subfolder, links and a FIFO. The
 * fixture builds the folder afresh for each test, and Find turns one whole search into a list of
 * names. The tests then check which names a pattern matches, their order, the details of the
 * current file, and searches that find nothing. A search needs FindFile first and then
 * FindNextFile before any detail can be read.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "TempPrefix.h"
#include "mfc/file.h"

namespace {

// FindNextFile loads a file and returns whether another follows. The name is therefore stored
// after the call even when it returns FALSE, or the last match would be lost.
std::vector<std::string> Find(const std::string& spec)
{
    std::vector<std::string> names;
    CFileFind finder;
    BOOL more = finder.FindFile(spec.c_str());
    while (more) {
        more = finder.FindNextFile();
        names.push_back(finder.GetFileName().GetString());
    }
    return names;
}

class FileFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = qxtest::MakeDir("plugins");
        // Each file contains its own name, so its length is known: "a.b.so" has 6 bytes.
        for (const char* name : {"Omnidec.so", "Asfenc.so", "a.b.so", "notes.txt", "X.SO", "[x].so", "s.so.bak"})
            qxtest::WriteFile(m_dir + "/" + name, name);
        mkdir((m_dir + "/folder.so").c_str(), 0755);
        symlink((m_dir + "/Asfenc.so").c_str(), (m_dir + "/link.so").c_str());
        // The dangling link and the FIFO match *.so by name, yet the searches below must leave
        // them out.
        symlink((m_dir + "/gone").c_str(), (m_dir + "/dangling.so").c_str());
        mkfifo((m_dir + "/fifo.so").c_str(), 0600);
    }
    std::string m_dir;
};

TEST_F(FileFind, PatternsMatchNamesLikeThePlatform)
{
    using Set = std::set<std::string>;
    // Case matters, so X.SO is found by ?.SO and not by *.so. Brackets are ordinary characters,
    // and a pattern must cover the whole name, which keeps s.so.bak out of *.so.
    struct Case {
        const char* pattern;
        Set names;
    } cases[] = {
        {"*.so", {"Omnidec.so", "Asfenc.so", "a.b.so", "[x].so", "folder.so", "link.so"}},
        {"?.SO", {"X.SO"}},
        {"[x].so", {"[x].so"}},
        {"Omni*", {"Omnidec.so"}},
        {"*.txt", {"notes.txt"}},
        {"*.wav", {}},
        {"*.*",
            {".", "..", "Omnidec.so", "Asfenc.so", "a.b.so", "notes.txt", "X.SO", "[x].so", "s.so.bak", "folder.so",
                "link.so"}},
    };
    for (const auto& c : cases) {
        auto found = Find(m_dir + "/" + c.pattern);
        EXPECT_EQ(Set(found.begin(), found.end()), c.names) << c.pattern;
        // The set above hides repeated names; the count of the raw list does not.
        EXPECT_EQ(found.size(), c.names.size()) << c.pattern << ": each name once";
    }
}

TEST_F(FileFind, GivesReaddirOrderAndDetails)
{
    std::vector<std::string> expected;
    DIR* d = opendir(m_dir.c_str());
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // The expected list applies the same filter by hand and keeps the order readdir gives,
        // since the finder must not sort.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && name != "dangling.so"
            && name != "fifo.so")
            expected.push_back(name);
    }
    closedir(d);
    EXPECT_EQ(Find(m_dir + "/*.so"), expected);

    CFileFind finder;
    ASSERT_TRUE(finder.FindFile((m_dir + "/a.b.so").c_str()));
    // FALSE here means that no file follows; the only match is loaded and its details can be read.
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_STREQ(finder.GetFileName(), "a.b.so");
    EXPECT_STREQ(finder.GetFileTitle(), "a.b");
    EXPECT_EQ(finder.GetFilePath().str(), m_dir + "/a.b.so");
    EXPECT_EQ(finder.GetLength(), 6u);
    EXPECT_FALSE(finder.IsDirectory());
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_STREQ(finder.GetFileName(), "a.b.so") << "stays on the last file";

    ASSERT_TRUE(finder.FindFile((m_dir + "/folder.so").c_str()));
    finder.FindNextFile();
    EXPECT_TRUE(finder.IsDirectory());
    EXPECT_FALSE(finder.IsDots());
    ASSERT_TRUE(finder.FindFile((m_dir + "/..").c_str()));
    finder.FindNextFile();
    EXPECT_TRUE(finder.IsDots());
    finder.Close();
    EXPECT_STREQ(finder.GetFileName(), "");
}

TEST_F(FileFind, NothingToFind)
{
    // One finder serves all the searches, so a failed one must leave it fit for the next.
    CFileFind finder;
    EXPECT_FALSE(finder.FindFile((m_dir + "/missing/*.so").c_str()));
    EXPECT_FALSE(finder.FindNextFile());
    EXPECT_FALSE(finder.FindFile((m_dir + "/notes.txt/*").c_str()));
    EXPECT_FALSE(finder.FindFile((m_dir + "/*.flac").c_str()));
    std::string closed = qxtest::MakeDir("closed");
    qxtest::WriteFile(closed + "/a.so", "");
    chmod(closed.c_str(), 0);
    // Root passes over permission bits, so the unreadable folder is tried without privileges.
    qxtest::AsUnprivileged([&] { EXPECT_FALSE(finder.FindFile((closed + "/*.so").c_str())); });
    chmod(closed.c_str(), 0700);
    // A bare pattern searches the current folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The current folder belongs to the whole process, so it is put back at the end.
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    ASSERT_TRUE(finder.FindFile("Omni*.so"));
    finder.FindNextFile();
    std::string path = finder.GetFilePath().str();
    // Only the last 11 characters are compared, the length of "/Omnidec.so", so the spelling of
    // the folder part does not matter.
    EXPECT_EQ(path.substr(path.size() - 11), "/Omnidec.so");
    EXPECT_EQ(chdir(cwd), 0);
}

} // namespace
