// The conversion runner: plans a route with the manager and runs its steps
// one after another on the calling thread.
//
// Each step loads its plug-in (and keeps it loaded until the process ends:
// a worker is still inside the library for a moment after its final
// message), calls Convert with a notification window owned by the calling
// thread and the process's stop flag, and dispatches messages (posted and
// sent) until the step's final notification. The next step starts only
// after NOTIFY_DONE. Intermediate files are removed afterwards whatever
// happened; on failure or stop a destination that did not exist before is
// removed too. SIGINT and SIGTERM set the stop flag; a second one abandons
// the conversion at once (after removing the same files).
//
// Call from the process's main thread only: the signal handlers and the
// stop flag are the process's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CarryTags.h"
#include "Quality.h"

namespace quenlix {

// Exit statuses of a conversion (beyond kExitOk, kExitFailure, kExitUsage
// of Command.h). Each failure code of a plug-in has its own.
enum ConvertExit {
    kExitNoRoute = 3, // no chain of enabled plug-ins converts the formats, or both are the same
    kExitRefused = 4, // the destination exists (no --overwrite) or is the source itself
    kExitNotStarted = 5, // a plug-in could not be loaded or did not start its conversion
    kExitFailed = 6, // NOTIFY_FAILED, FAIL_GENERAL (or a code no plug-in should send)
    kExitNoToc = 7, // NOTIFY_FAILED, FAIL_NO_TOC
    kExitFileIo = 8, // NOTIFY_FAILED, FAIL_FILE_IO
    kExitSomeFailed = 9, // a batch (convert --to): at least one file was not converted
    kExitStopped = 130, // stopped by Ctrl-C (or NOTIFY_FAILED, FAIL_STOPPED)
};

enum class ProgressMode {
    Auto, // a bar when standard output is a terminal, else lines
    Bar, // a bar per step, redrawn in place
    Lines, // one line per 10 %
    Json, // one JSON object per line for every notification
    Quiet, // nothing but errors
};

struct ConvertOptions {
    bool bOverwrite = false;
    bool bSkipExisting = false; // -n: a destination that exists is passed over, not refused
    ProgressMode nProgress = ProgressMode::Auto;
    TagOptions tags; // the source's tags reach the destination unless told otherwise
    // A quality for this run only: the registry becomes the process's copy
    // (QxBeginRegistryOverlay) and the last step's plug-in is configured to
    // it there before its first conversion, so the stored one stays as it is.
    bool bQuality = false;
    QualityAsk quality;
};

// The media libraries' warnings on standard error from now on (-v), unless
// their log is set to show more already.
void ShowMediaWarnings();

// Converts src into dst through the route the manager plans. Prints
// progress to standard output and failures to standard error, and returns
// one of the statuses above (kExitOk on success). Paths are used as given.
int RunConversion(const std::string& src, const std::string& dst, const ConvertOptions& options);

// Removes what runs whose process is gone left beside dst (its staged
// file) and in the temporary folder (their intermediate files).
void RemoveFilesOfDeadRuns(const std::string& dst);

// Conversions one after another under one stop flag and one progress view,
// as a command that runs several (a disc's tracks) needs: a stop asked for
// during one is still seen after it. Main thread only, one at a time.
class ConversionRun {
public:
    explicit ConversionRun(const ConvertOptions& options);
    ~ConversionRun();
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    // As RunConversion, replacing an existing dst when bOverwrite.
    int Convert(const std::string& src, const std::string& dst, bool bOverwrite);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// A sentence for a failure status above ("the conversion was stopped").
const char* ConvertExitText(int status);
// A sentence for the code of a NOTIFY_FAILED.
const char* FailureCodeText(int nCode);
// The status for the code of a NOTIFY_FAILED.
int FailureCodeStatus(int nCode);

} // namespace quenlix
