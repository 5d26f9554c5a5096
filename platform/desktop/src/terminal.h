// The ncurses renderer.
#pragma once

#include "desktop/dialog.h"

namespace qx::desktop::detail {

// True when standard input and standard output both are a terminal.
bool TerminalAvailable();
// Runs the dialog in the terminal until it ends, or until the terminal goes
// away (the dialog is then left open). False, with the dialog untouched,
// when the terminal cannot be set up (say, an unknown TERM).
bool RunInTerminal(Session& session);

} // namespace qx::desktop::detail
