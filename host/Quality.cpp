/*
 * Turns a typed quality into the plug-in's own stored choice. The plug-in is kept loaded, its
 * Config dialog runs with a callback that picks the line, and the outcome becomes one exit status
 * and one message. The checks after the run follow the stages of the dialog, so the message names
 * the first stage that failed.
 */
#include "Quality.h"

#include <vector>

#include "Command.h"
#include "DialogDriver.h"
#include "LineMatch.h"
#include "PlugInCatalog.h"

namespace quenlix {
namespace {

std::string Listed(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

} // namespace

int ChooseQuality(const std::string& library, const std::string& shownName, const QualityAsk& ask, std::string& message,
    bool bSnapshot)
{
    PlugInInterface pi;
    if (!KeepPlugInLoaded(library, pi, message))
        return kExitFailure;
    if (pi.Config == nullptr) {
        message = shownName + " has no configuration to choose a quality in";
        return kExitFailure;
    }
    LineChoice choice;
    // The match is kept in choice as well as returned, because its candidates are needed once the
    // dialog run is over. Text wins when both text and nKbps are set.
    const LineChooser choose = [&](const std::vector<std::string>& lines, int nPreselected) {
        choice = ask.text.empty() ? MatchBitrate(lines, ask.nKbps, nPreselected) : MatchLine(lines, ask.text);
        return choice.nIndex;
    };
    DialogRun run = RunPlugInDialog(pi.Config, library, DialogMode::Choose, bSnapshot, choose);
    const std::string asked = ask.text.empty() ? std::to_string(ask.nKbps) + " kbps" : "\"" + ask.text + "\"";
    if (!run.bListShown) {
        message = shownName + " showed no list to choose a quality from";
        return kExitFailure;
    }
    // Comes before the plain no-match case, since bChosen is false there too; only the candidates
    // tell the two apart.
    if (!run.bChosen && !choice.candidates.empty()) {
        message = "several lines of " + shownName + " fit " + asked + "; say which:" + Listed(choice.candidates);
        return kExitUsage;
    }
    if (!run.bChosen) {
        message = "no line of " + shownName + " fits " + asked + "; the lines are:" + Listed(run.lines);
        return kExitUsage;
    }
    if (!run.notStored.empty()) {
        message = "the choice " + asked + " could not be stored: " + run.notStored;
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace quenlix
