// Watching a running conversion graph until it ends: the monitoring loop
// that both filter-graph jobs share once their graph runs.
//
// Each pass waits up to a second for the graph's events, then reads the
// host's stop flag, posts progress and drains the events. Progress comes
// from the destination's growing size against the bytes expected for the
// whole source; without an estimate (0) it counts up in steps of 9 and holds
// at 90. A stop request or an abort stops the graph and deletes the
// destination; a completion once drained stays seen, unless an abort
// follows it.
#pragma once

#include "dshow/interfaces.h"
#include "mfc/file.h"

enum CompletionAction {
    COMPLETION_STOPS_GRAPH, // Stop the graph before returning 0
    COMPLETION_LEAVES_GRAPH, // return 0 and let the release end the graph
};

// 0: completed; 1: stopped at the host's request (destination deleted);
// -1: an abort (destination deleted) or a failure to measure the destination
// through `measure` while an estimate exists (the file is left as written and
// the graph runs until it is released). `measure` is a read handle on the
// destination, possibly not open; it is closed on return.
int MonitorConversionGraph(IMediaControl* pControl, IMediaEvent* pEvent, CFile& measure, const char* pszDstFile,
    LONGLONG llExpectedBytes, HWND hNotifyWnd, int* pnStopFlag, CompletionAction nOnComplete);

// Closes a file, discarding a file error raised by the close.
void CloseQuietly(CFile& file);
