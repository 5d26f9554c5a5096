// Temporary names stay unique when many threads and processes ask at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempPrefix.h"
#include "win32/kernel32.h"

namespace {

// Asks for temporary names from eight threads and four forked processes in one folder, then
// compares the names handed out with the files on disk. MakeNames does the calls for both kinds of
// worker. Threads give back their names and failure counts through vectors, while a child can
// report just an exit status, so its names are checked through the directory listing. The listing
// is read after the threads are joined and the children reaped, when no more files can appear.
constexpr int kPerWorker = 300;

// Makes kPerWorker names; returns how many calls failed.
int MakeNames(const std::string& folder, std::vector<std::string>* names)
{
    int failures = 0;
    for (int i = 0; i < kPerWorker; ++i) {
        char name[MAX_PATH];
        // A unique number of 0 makes GetTempFileNameA choose the name and create the file itself,
        // so files can be counted later.
        if (GetTempFileNameA(folder.c_str(), "zuvo", 0, name) == 0)
            ++failures;
        else if (names)
            names->push_back(name);
    }
    return failures;
}

std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.')
            names.insert(folder + "/" + e->d_name);
    if (d)
        closedir(d);
    return names;
}

TEST(TempNames, UniqueAcrossThreadsAndProcesses)
{
    const std::string folder = qxtest::MakeDir("names");
    constexpr int kThreads = 8, kProcesses = 4;

    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The forks come before the threads, because a child of a threaded process could inherit a
        // lock whose owner does not exist in it.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit keeps the child from running the parent's exit handlers and the rest of the test.
        if (pid == 0)
            _exit(MakeNames(folder, nullptr) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    std::vector<std::vector<std::string>> perThread(kThreads);
    std::vector<int> failures(kThreads);
    std::vector<std::thread> threads;
    // Each thread writes to its own slots of vectors sized beforehand, so no lock is needed.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { failures[t] = MakeNames(folder, &perThread[t]); });
    for (auto& t : threads)
        t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child process got a failure";
    }

    std::set<std::string> fromThreads;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        fromThreads.insert(perThread[t].begin(), perThread[t].end());
    }
    EXPECT_EQ(fromThreads.size(), static_cast<size_t>(kThreads * kPerWorker)) << "a name was handed out twice";
    // Every call made a file of its own: nobody was given a file another made.
    std::set<std::string> onDisk = Listing(folder);
    // (8 + 4) * 300 = 3600 files, of which the threads account for 2400.
    EXPECT_EQ(onDisk.size(), static_cast<size_t>((kThreads + kProcesses) * kPerWorker));
    for (const auto& name : fromThreads)
        EXPECT_TRUE(onDisk.count(name)) << name;
}

} // namespace
