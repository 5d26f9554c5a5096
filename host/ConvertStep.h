// One step of a route: load the step's plug-in, Convert with a window of
// the calling thread and the process's stop flag, and dispatch posted and
// sent messages until the step's final notification.
#pragma once

#include "Progress.h"

namespace quenlix {

// kExitOk after NOTIFY_DONE, else the status for the failure (Runner.h);
// failures to load or start are printed here. The plug-in stays loaded
// until the process ends: its worker is still inside it for a moment after
// the final notification.
int RunStep(const StepInfo& step, ProgressView& view);

} // namespace quenlix
