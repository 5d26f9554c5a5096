// How a batch shows itself: on a terminal a line per running job and an
// overall line, redrawn in place; without one a line per finished file; with
// --json every event of every job with the file's index and source, a result
// per file and a summary. Everything is called on the batch's one thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BatchList.h"
#include "Json.h"
#include "Runner.h"

namespace quenlix {

enum class FileOutcome {
    Pending, // not started yet (or never, after a stop)
    Running,
    Converted,
    Skipped, // -n: the destination exists
    Failed,
};

// One file of the batch as the view sees it.
struct FileState {
    const BatchItem* item = nullptr;
    FileOutcome outcome = FileOutcome::Pending;
    int nStatus = 0; // a status of Runner.h, or 128 + signal for a worker that was killed
    std::string reason; // why it was skipped or failed
    int nStep = 0; // while running: the step and its percent
    int nSteps = 0;
    int nPercent = 0;
    double audioSeconds = 0; // of a converted file, when known
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
};

struct BatchState {
    std::vector<FileState> files; // in input order
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool bStopping = false;

    int Finished() const; // converted, skipped or failed
    // Of the whole batch, 0 to 1: finished files plus the running ones' share.
    double Fraction() const;
    double Elapsed() const;
    double AudioSeconds() const; // of the converted files
};

class BatchView {
public:
    virtual ~BatchView() = default;
    // A JSON event of a running job's worker (not its result).
    virtual void JobEvent(const FileState&, const JsonMembers&) { }
    // A job started, moved or ended; views that show the running jobs redraw.
    virtual void Changed(const BatchState&) { }
    // Every tenth of a second or so.
    virtual void Tick(const BatchState&) { }
    virtual void FileEnded(const BatchState&, const FileState& file) = 0;
    // A line for standard error (what a worker said there, or the batch).
    virtual void ErrorLine(const std::string& line);
    // The batch: its status and a summary in input order.
    virtual void Summary(const BatchState& state, int nStatus, const std::string& text) = 0;
};

std::unique_ptr<BatchView> MakeBatchView(ProgressMode nMode, std::FILE* out);

} // namespace quenlix
