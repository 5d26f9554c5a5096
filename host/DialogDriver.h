// A plug-in's own dialogs (its Config or About entry), shown to the person
// on the terminal or driven for them: printed, read, or answered with a line
// of their list. Runs on the calling thread, which becomes the dialogs'.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "PlugInInterface.h"

namespace quenlix {

enum class DialogMode {
    Terminal, // every dialog on the terminal, for the person
    Snapshot, // each printed as text, then its default button pressed
    Inspect, // the first dialog with a list is read, then cancelled
    Choose, // the chooser's line of the first list is selected and OK pressed
};

// Picks a line of the first list: its index, else -1 to cancel the dialog.
using LineChooser = std::function<int(const std::vector<std::string>& lines, int nPreselected)>;

struct DialogRun {
    bool bListShown = false; // a dialog with a list opened (Inspect, Choose)
    std::vector<std::string> lines; // that list's lines
    int nPreselected = -1; // its selection as it opened
    bool bChosen = false; // the chooser gave a line, and OK was pressed on it
    bool bOk = true; // the first dialog ended with OK (also when nothing was answered)
    std::string notStored; // Choose: why the choice did not reach the settings, else empty
};

// Calls pfnEntry with a window of this thread as its parent and drives what
// it opens as mode says; with bSnapshot (Choose), each dialog is printed too.
// After a Choose, the plug-in's settings key (the plug-ins key's subkey named
// by the library's file title) is read back: once OK stored the choice, it
// was written; a plug-in without such a key is taken at its word.
DialogRun RunPlugInDialog(PFN_UIENTRY pfnEntry, const std::string& library, DialogMode mode, bool bSnapshot = false,
    const LineChooser& choose = {});

} // namespace quenlix
