// The process's stop flag and the signals that set it.
//
// SIGINT and SIGTERM set the flag to 1 with an atomic store (plug-ins read
// it with atomic loads); a second signal removes the files named by
// SetCleanupFiles and ends the process at once with status 130. Used from
// the main thread only.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace quenlix {

// The int handed to every plug-in as its stop flag.
int* StopFlag();
// True once a stop signal arrived.
bool StopRequested();
// The files a second signal removes (copied; at most eight, the rest are
// left to the normal clean-up). An empty list clears it.
void SetCleanupFiles(const std::vector<std::string>& files);

// Removes the files named by SetCleanupFiles, prints "quenlix: MESSAGE" and
// ends the process at once with status 130, without waiting for a plug-in
// that does not stop (its thread is still inside its library).
[[noreturn]] void AbandonConversion(const std::string& message);

// Installs the handlers and clears the flag for one conversion (or batch),
// and puts the old handlers back after it.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
};

// For a batch whose conversions run in worker processes: SIGINT and SIGTERM
// are only counted, and the batch hands each one on to its workers (a first
// stops them, a second makes them abandon their conversions), so the
// batch itself always lives to clean up and sum up.
class CountedSignals {
public:
    CountedSignals();
    ~CountedSignals();
    CountedSignals(const CountedSignals&) = delete;
    CountedSignals& operator=(const CountedSignals&) = delete;

    // How many have arrived since construction.
    int Count() const;

private:
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
};

} // namespace quenlix
