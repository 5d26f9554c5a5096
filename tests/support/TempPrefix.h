// Every test process runs in a fresh platform prefix and temporary folder of
// its own, made before main and removed after it. Tests reach them here.
#pragma once

#include <functional>
#include <string>

namespace qxtest {

// The process's temporary root; the prefix and TMPDIR are folders inside it.
const std::string& TestRoot();
const std::string& PrefixDir(); // $QUENLIX_PREFIX
const std::string& TempDir(); // $TMPDIR, ends without '/'

// A fresh empty folder inside the test root.
std::string MakeDir(const std::string& name);
// Writes a file with the given bytes; returns its path.
std::string WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Runs a shell command; returns its exit status (-1 when it could not run).
int Run(const std::string& command);
// Runs a shell command, its standard output and error caught together.
struct Captured {
    int status; // exit status, 128 + signal, or -1 when it could not run
    std::string output;
};
Captured RunCaptured(const std::string& command);
// text in single quotes for a shell command line.
std::string ShellQuoted(const std::string& text);
// Runs body as an unprivileged user, for what the superuser is never refused
// (an unreadable folder, a read-only file). As root: in a child process that
// hands the test root over to "nobody" and drops to that user; otherwise in
// place. A failure inside body, or a child that cannot drop, fails the test.
void AsUnprivileged(const std::function<void()>& body);

} // namespace qxtest
