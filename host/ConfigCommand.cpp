// quenlix config NAME | quenlix about NAME: a plug-in's own dialogs.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "DialogDriver.h"
#include "PlugInCatalog.h"
#include "PlugInInterface.h"
#include "Quality.h"
#include "Routiva.h"
#include "win32/platform.h"

namespace quenlix {
namespace {

const int kExitCancelled = 1; // Cancel or Esc
const int kExitNoTerminal = 4; // nobody to show the dialog to

const char kConfigUsage[] = "Usage: quenlix config NAME [--snapshot] [--select TEXT | --list | --show]\n"
                            "\n"
                            "Shows the configuration of the plug-in NAME (its display name or file\n"
                            "title in any letter case, or its library path; see quenlix plugins).\n"
                            "In a terminal the dialog is drawn there: arrows move in a list, Tab\n"
                            "moves the focus, Enter presses the default button, Esc cancels.\n"
                            "\n"
                            "Options:\n"
                            "  --snapshot     print each dialog or message box as text and press its\n"
                            "                 default button, instead of showing it\n"
                            "  --select TEXT  select the line of the dialog's list that TEXT names and\n"
                            "                 press OK: the line in any spacing and letter case, or\n"
                            "                 words that only one line has, in its order (\"44 128\")\n"
                            "  --list         print the lines of the dialog's list and cancel it\n"
                            "  --show         print the line the dialog preselects (the stored\n"
                            "                 choice) and cancel it\n"
                            "\n"
                            "--list and --show store nothing, even where opening the dialog would.\n"
                            "\n"
                            "Exit status: 0 OK pressed (or the lines printed); 1 Cancel or Esc\n"
                            "pressed, no such plug-in, none of its own configuration or list, or the\n"
                            "choice could not be stored; 2 bad arguments, or a TEXT that no line or\n"
                            "several lines fit (the lines are listed); 4 no terminal to show the\n"
                            "dialog in (and neither --snapshot, --select, --list nor --show).\n";

const char kAboutUsage[] = "Usage: quenlix about NAME [--snapshot]\n"
                           "\n"
                           "Shows the About box of the plug-in NAME (its display name or file title in\n"
                           "any letter case, or its library path; see quenlix plugins).\n"
                           "\n"
                           "Options:\n"
                           "  --snapshot     print the dialog or message box as text and press its\n"
                           "                 default button, instead of showing it\n"
                           "\n"
                           "Exit status: 0 OK pressed; 1 Cancel or Esc pressed, no such plug-in or it\n"
                           "has no About; 2 bad arguments; 4 no terminal to show the box in (and no\n"
                           "--snapshot).\n";

// The library of the one catalogued plug-in that name names, else empty
// with the reason printed.
std::string FindPlugIn(const std::string& name, std::string& shownName)
{
    // The outcome of EnsurePlugInsKey is not looked at, so the lookup goes ahead even if the key
    // could not be made.
    std::string error;
    EnsurePlugInsKey(error); // the manager stores its disabled list there when it ends
    CRoutiva manager;
    std::vector<PlugIn_t*> found = FindPlugIns(manager, name);
    if (found.empty()) {
        PrintError("no plug-in called " + name + PlugInSuggestion(manager, name) + " (see quenlix plugins)"
            + BrokenNote(manager, name));
        return {};
    }
    if (found.size() > 1) {
        std::string which;
        for (const PlugIn_t* p : found)
            which += std::string("\n  ") + p->szPath;
        PrintError(name + " names several plug-ins; give the library path:" + which);
        return {};
    }
    shownName = ShownName(*found[0]);
    // The path is copied into the returned string before manager is destroyed, so the caller holds
    // nothing that belongs to it.
    return found[0]->szPath;
}

// Serves both commands. The arguments are checked in full before anything is looked up or loaded,
// so a usage error has no side effects. The options that only config has are tested together with
// bConfig, so about reports them as unknown.
int RunEntry(const std::vector<std::string>& args, bool bConfig)
{
    const char* pszCommand = bConfig ? "config" : "about";
    std::string name, select;
    bool bSnapshot = false, bSelect = false, bList = false, bShow = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--snapshot") {
            bSnapshot = true;
        } else if (bConfig && args[i] == "--select" && i + 1 < args.size()) {
            // Takes the next argument as it stands, even one that begins with a dash. As the last
            // argument --select has no text to take and falls through to the unknown option
            // message.
            bSelect = true;
            select = args[++i];
        } else if (bConfig && args[i] == "--list") {
            bList = true;
        } else if (bConfig && args[i] == "--show") {
            // A dash alone is too short to be an option and is taken as the NAME.
            bShow = true;
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            PrintError(UnknownOption(pszCommand, args[i]));
            return kExitUsage;
        } else if (name.empty()) {
            name = args[i];
        } else {
            PrintError(std::string(pszCommand) + ": one NAME only");
            return kExitUsage;
        }
    }
    // Refuses --list together with --show as well as either one with --select or --snapshot. Only
    // config can set these flags, hence the fixed name in the message.
    if ((bList || bShow) && (bSelect || bSnapshot || (bList && bShow))) {
        PrintError("config: --list and --show go with no other option");
        return kExitUsage;
    }
    // Blank text names no line, so it is turned down here before the plug-in is even looked for.
    if (bSelect && select.find_first_not_of(" \t") == std::string::npos) {
        PrintError("config: --select needs the TEXT of a line (see quenlix config NAME --list)");
        return kExitUsage;
    }
    if (name.empty()) {
        PrintError(std::string(pszCommand) + ": needs the NAME of a plug-in (see quenlix plugins)");
        return kExitUsage;
    }
    // Reading the dialog must store nothing, though opening it may (a
    // plug-in writing its defaults): the registry is this process's copy.
    // Should the hive not open, the reading goes on as before.
    if (bList || bShow)
        QxBeginRegistryOverlay();

    std::string displayName;
    std::string path = FindPlugIn(name, displayName);
    if (path.empty())
        return kExitFailure;
    // ChooseQuality does the rest of the work for --select, and its status is passed on unchanged,
    // so a TEXT that fits no line can end with 2 instead of 1. No terminal is needed on this path,
    // and --snapshot is handed along.
    if (bSelect) {
        std::string message;
        int status = ChooseQuality(path, displayName, {select, 0}, message, bSnapshot);
        if (status != kExitOk)
            PrintError(message);
        return status;
    }
    PlugInInterface pi;
    std::string error;
    if (!KeepPlugInLoaded(path, pi, error)) {
        PrintError(error);
        return kExitFailure;
    }
    PFN_UIENTRY pfnEntry = bConfig ? pi.Config : pi.About;
    // A plug-in may leave either entry out, so the pointer is tested before it is called.
    if (pfnEntry == nullptr) {
        PrintError(displayName + (bConfig ? " has no configuration" : " has no About"));
        return kExitFailure;
    }

    // Both ends must be a terminal, as keys are read from one and the dialog is drawn on the
    // other. The test comes after the lookup and the load, so a wrong NAME or a plug-in without
    // the dialog gives status 1 even where there is no terminal.
    if (!bSnapshot && !bList && !bShow && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
        PrintError("no terminal to show the dialog in (see --snapshot and --select)");
        return kExitNoTerminal;
    }
    const DialogMode mode = bList || bShow ? DialogMode::Inspect
        : bSnapshot                        ? DialogMode::Snapshot
                                           : DialogMode::Terminal;
    DialogRun run = RunPlugInDialog(pfnEntry, path, mode);
    // The dialog is cancelled in this mode, so run.bOk says nothing useful here; success depends
    // on whether a list was seen.
    if (bList || bShow) {
        if (!run.bListShown) {
            PrintError(displayName + " showed no list");
            return kExitFailure;
        }
        // The index is checked at both ends before it is used below: with five lines only 0 to 4
        // pass, and a negative one means that no line was selected.
        if (bShow && (run.nPreselected < 0 || static_cast<std::size_t>(run.nPreselected) >= run.lines.size())) {
            PrintError(displayName + " preselected no line of its list");
            return kExitFailure;
        }
        if (bShow)
            std::printf("%s\n", run.lines[static_cast<std::size_t>(run.nPreselected)].c_str());
        // The test of bList in the loop condition keeps --show from printing the whole list after
        // its one line.
        for (std::size_t i = 0; bList && i < run.lines.size(); ++i)
            std::printf("%s\n", run.lines[i].c_str());
        return kExitOk;
    }
    // Cancelling shares status 1 with kExitFailure; the difference is that a failure has printed a
    // message.
    return run.bOk ? kExitOk : kExitCancelled;
}

int RunConfig(const std::vector<std::string>& args) { return RunEntry(args, true); }
int RunAbout(const std::vector<std::string>& args) { return RunEntry(args, false); }

} // namespace
} // namespace quenlix

// Runs during static initialisation, before main() looks at the arguments. The values fill Command
// in the order of its fields, and the macro builds the variable's name from the line number, so
// two uses in one file must stand on separate lines.
QX_COMMAND("config", "show a plug-in's configuration dialog", quenlix::kConfigUsage, quenlix::RunConfig);
QX_COMMAND("about", "show a plug-in's About box", quenlix::kAboutUsage, quenlix::RunAbout);
