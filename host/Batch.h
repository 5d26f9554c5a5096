// The batch runner: converts the items of a batch in worker processes.
//
// Each file is converted by a process of its own, this executable run as
// `convert --json SRC DST`, at most nJobs at a time, started in input order.
// A plug-in runs one conversion at a time, and a worker that crashes or is
// killed fails only its own file. Workers read /dev/null, write their JSON
// events into one pipe and what they say on standard error into another;
// the batch reads both, shows them through its view and keeps each file's
// outcome. A worker sits in a process group of its own, so a Ctrl-C at the
// terminal reaches only the batch, which hands it on to every worker: the
// first stops them (each cleans up as a single conversion does), a second
// makes them abandon at once; a worker also gets SIGTERM when the batch
// dies. Runs on the calling (main) thread.
#pragma once

#include <string>
#include <vector>

#include "BatchList.h"
#include "Runner.h"

namespace quenlix {

struct BatchOptions {
    ConvertOptions convert;
    int nJobs = 1; // at least 1
    std::vector<std::string> passOn; // options each worker's convert is given as well
};

// Converts every item, going on past failures. With bSkipExisting an item
// whose destination exists when its turn comes is skipped. Prints a summary
// in input order; kExitOk when every file was converted or skipped,
// kExitStopped when stopped, else kExitSomeFailed.
int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options);

// A whole `convert --to`: lists the request's files (the manager says which
// formats a route reads), makes its output folder, and runs the batch.
// Refusals of the list are printed and returned before anything runs.
int RunBatchConversion(BatchRequest request, const BatchOptions& options);

} // namespace quenlix
