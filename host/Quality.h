// Choosing a line of a plug-in's quality list by what a person typed, with
// its Config dialog driven to that line and confirmed (config --select,
// convert --quality and -b).
#pragma once

#include <string>

namespace quenlix {

struct QualityAsk {
    std::string text; // a line, or a unique part of it (see LineMatch.h)
    int nKbps = 0; // else a bitrate: the line of that many kbps
};

// Loads the plug-in at library and runs its Config with the line asked for
// selected and OK pressed, so that the plug-in stores it as its own choice.
// With bSnapshot each dialog is printed too. kExitOk; kExitUsage when no
// line or several fit (message lists the lines); kExitFailure when the
// plug-in has no configuration, shows no list or did not store the choice.
int ChooseQuality(const std::string& library, const std::string& shownName, const QualityAsk& ask, std::string& message,
    bool bSnapshot = false);

} // namespace quenlix
