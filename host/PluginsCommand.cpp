// quenlix plugins | quenlix disable NAME-OR-PATH | quenlix enable NAME-OR-PATH
//
// The catalogue is the manager's own: constructing it scans the plugins
// folder, destroying it stores the disabled list. Enabling and disabling
// set bDisabled in the entry and let the destructor store it; the stored
// list is read back afterwards so that a choice that did not reach the
// registry is reported.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "HiveErrors.h"
#include "Json.h"
#include "PlugInCatalog.h"
#include "Routiva.h"
#include "win32/platform.h"

namespace quenlix {
namespace {

// The separator is added only once out holds text, so empty items at the front leave no trace:
// {"", "WAV"} gives "WAV". PrintTable therefore gives empty formats a visible form before it joins
// them.
std::string Joined(const std::vector<std::string>& items, const char* separator)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

// Terminal columns of UTF-8 text, one a character.
size_t Columns(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, and only
    // C3 counts, giving one column for two bytes.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Gathers the members as text and hands them to WriteJsonObject in one call. An empty display name
// is written as it is, whereas the table puts the file title in its place, so a script can tell
// that the plug-in has none.
void PrintJson(const CRoutiva& manager, const std::string& folder)
{
    std::string out = "\"folder\":" + JsonString(folder) + ",\"plugins\":[";
    bool bFirst = true;
    for (const PlugIn_t* e : Catalogued(manager)) {
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"name\":" + JsonString(e->szName) + ",\"description\":" + JsonString(e->szDescription)
            + ",\"pairs\":" + JsonList(PairsOf(*e)) + ",\"path\":" + JsonString(e->szPath) + ",\"enabled\":"
            + (e->bDisabled ? "false" : "true") + ",\"about\":" + (e->bHasAbout ? "true" : "false") + "}";
    }
    out += "],\"source_formats\":" + JsonList(StringsOf(manager.m_SrcFormats))
        + ",\"destination_formats\":" + JsonList(StringsOf(manager.m_DstFormats)) + ",\"broken\":[";
    // Set again for the second array: left false by the plug-ins, it would put a comma before the
    // first broken library, which is not valid JSON.
    bFirst = true;
    for (const BrokenLibrary& b : BrokenLibraries(manager)) {
        out += bFirst ? "" : ",";
        bFirst = false;
        out += "{\"path\":" + JsonString(b.path) + ",\"reason\":" + JsonString(b.reason) + "}";
    }
    out += "]";
    WriteJsonObject(stdout, out);
}

// For shell completion: every name a plug-in answers to, without the path.
void PrintNames(const CRoutiva& manager)
{
    for (const PlugIn_t* e : Catalogued(manager)) {
        std::string file = e->szPath;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is kept.
        file = file.substr(file.rfind('/') + 1);
        std::string title = file.size() > 3 ? file.substr(0, file.size() - 3) : file;
        std::string name = ShownName(*e);
        std::printf("%s\n", title.c_str());
        // ShownName falls back to the file title when there is no display name; the comparison
        // keeps that title from being printed twice.
        if (name != title)
            std::printf("%s\n", name.c_str());
    }
}

// Broken libraries are named with the reason, so that a plug-in that
// vanished from the list does not leave the user guessing.
void PrintBroken(const CRoutiva& manager)
{
    std::vector<BrokenLibrary> broken = BrokenLibraries(manager);
    if (broken.empty())
        return;
    std::printf("\n%zu broken librar%s, not loaded until %s:\n", broken.size(), broken.size() == 1 ? "y" : "ies",
        broken.size() == 1 ? "it changes" : "they change");
    for (const BrokenLibrary& b : broken)
        std::printf("  %s %s\n", FileName(b.path).c_str(), b.reason.c_str());
}

// Measures the names first and prints afterwards, because the heading already needs the final
// column width. An empty catalogue prints the reason instead, still followed by the broken
// libraries, since they may be why nothing was catalogued.
void PrintTable(const CRoutiva& manager, const std::string& folder)
{
    std::vector<const PlugIn_t*> entries = Catalogued(manager);
    if (entries.empty()) {
        std::string reason = NoPlugInsReason();
        reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
        std::printf("%s.\n", reason.c_str());
        PrintBroken(manager);
        return;
    }
    size_t nDisabled = std::count_if(entries.begin(), entries.end(), [](const PlugIn_t* e) { return e->bDisabled; });
    std::printf("%zu plug-in%s in %s, %zu disabled:\n\n", entries.size(), entries.size() == 1 ? "" : "s",
        folder.c_str(), nDisabled);

    // Names longer than the column get a line of their own.
    const size_t nMaxColumn = 24;
    // Starts at 4, the length of "NAME", so that nNameWidth - 4 in the heading cannot wrap below
    // zero. Names of 7, 12 and 30 columns give a width of 12; the 30 is above the limit and does
    // not count.
    size_t nNameWidth = 4;
    for (const PlugIn_t* e : entries)
        if (size_t nColumns = Columns(ShownName(*e)); nColumns <= nMaxColumn)
            nNameWidth = std::max(nNameWidth, nColumns);
    std::printf(
        "%s%s  %-8s  %-5s  %s\n", "NAME", std::string(nNameWidth - 4, ' ').c_str(), "STATE", "ABOUT", "FORMATS");
    for (const PlugIn_t* e : entries) {
        std::string name = ShownName(*e);
        size_t nColumns = Columns(name);
        // The long name goes out alone and the row continues with a blank one. With nColumns at 0
        // the padding is the full width, so STATE still lines up; without that, nNameWidth -
        // nColumns would wrap to a huge length.
        if (nColumns > nNameWidth) {
            std::printf("%s\n", name.c_str());
            name.clear();
            nColumns = 0;
        }
        std::vector<std::string> pairs = PairsOf(*e);
        // A printf field width counts bytes, so the name is padded by hand from its column count;
        // the state and About texts are ASCII and can use field widths.
        std::printf("%s%s  %-8s  %-5s  %s\n", name.c_str(), std::string(nNameWidth - nColumns, ' ').c_str(),
            e->bDisabled ? "disabled" : "enabled", e->bHasAbout ? "yes" : "no",
            pairs.empty() ? "(none)" : Joined(pairs, " ").c_str());
        std::printf("    %s\n", e->szDescription[0] ? e->szDescription : "(no description)");
        std::printf("    %s\n", e->szPath);
    }
    auto shown = [](const CStringArray& formats) {
        std::vector<std::string> out = StringsOf(formats);
        for (std::string& f : out)
            if (f.empty())
                f = "\"\""; // an odd pair list such as ":WAV"
        return Joined(out, " ");
    };
    std::printf("\nSource formats:      %s\nDestination formats: %s\n", shown(manager.m_SrcFormats).c_str(),
        shown(manager.m_DstFormats).c_str());
    PrintBroken(manager);
}

// The arguments are checked in full before the registry or the manager is touched, so a wrong one
// has no effect. When both options are given, --names wins.
int RunPlugins(const std::vector<std::string>& args)
{
    bool bJson = false, bNames = false;
    for (const std::string& a : args) {
        if (a == "--json") {
            bJson = true;
        } else if (a == "--names") {
            bNames = true;
        } else {
            PrintError("plugins: unexpected argument " + a + " (see quenlix plugins --help)");
            return kExitUsage;
        }
    }
    std::string error;
    // A listing can be shown without the key, so failing to make it is only a warning here, while
    // SetDisabled gives up.
    if (!EnsurePlugInsKey(error))
        PrintError("warning: " + error + "; choices of enabled and disabled plug-ins are not kept");
    CRoutiva manager;
    if (bNames)
        PrintNames(manager);
    else if (bJson)
        PrintJson(manager, PlugInsFolder());
    else
        PrintTable(manager, PlugInsFolder());
    return kExitOk;
}

// Sets the state of the one entry `nameOrPath` names; the manager's
// destructor stores it.
int SetDisabled(const std::vector<std::string>& args, bool bDisable)
{
    const char* command = bDisable ? "disable" : "enable";
    if (args.size() != 1 || args[0].empty()) {
        PrintError(
            std::string(command) + ": give one plug-in name or library path (see quenlix " + command + " --help)");
        return kExitUsage;
    }
    std::string error;
    // This comes before the manager is built because its destructor stores the list below this
    // key. Without the key the choice would be lost, so the command ends here.
    if (!EnsurePlugInsKey(error)) {
        PrintError(std::string(command) + ": " + error);
        return kExitFailure;
    }

    // Copies, because the entry they come from goes away with the manager at the end of the inner
    // block, and both are still needed for the check and the message after it.
    std::string path;
    std::string name;
    {
        auto manager = std::make_unique<CRoutiva>();
        std::vector<PlugIn_t*> found = FindPlugIns(*manager, args[0]);
        if (found.empty()) {
            PrintError(std::string(command) + ": no plug-in '" + args[0] + "' in " + PlugInsFolder()
                + PlugInSuggestion(*manager, args[0]) + " (see quenlix plugins)" + BrokenNote(*manager, args[0]));
            return kExitFailure;
        }
        // Nothing is changed when the name is ambiguous. The paths are listed because a library
        // path singles out one entry where the name does not.
        if (found.size() > 1) {
            std::string paths;
            for (const PlugIn_t* e : found)
                paths += std::string("\n  ") + e->szPath;
            PrintError(std::string(command) + ": '" + args[0] + "' names " + std::to_string(found.size())
                + " plug-ins; give the library path of one:" + paths);
            return kExitFailure;
        }
        PlugIn_t& entry = *found[0];
        path = entry.szPath;
        name = ShownName(entry);
        // bDisabled is turned into a bool before it is compared with bDisable. An entry already in
        // the wanted state counts as success and returns without the read-back.
        if ((entry.bDisabled != 0) == bDisable) {
            std::printf("%s (%s) is already %s.\n", name.c_str(), path.c_str(), bDisable ? "disabled" : "enabled");
            return kExitOk;
        }
        entry.bDisabled = bDisable ? 1 : 0;
    } // the destructor stores the list

    // Read only after the block has ended: until the manager is destroyed, the new choice exists
    // just in its table.
    std::vector<std::string> stored = StoredDisabledPaths();
    // Being on the list must agree with bDisable: after a disable the path has to be there, after
    // an enable it has to be gone. An enable that leaves the path listed compares true with false,
    // and the command fails.
    if ((std::find(stored.begin(), stored.end(), path) != stored.end()) != bDisable) {
        // Looks for a cause after the fact; zero means none was found, and the message then ends
        // without one.
        LONG e = QxCheckRegistryWritable();
        PrintError(std::string(command) + ": the choice for " + name + " could not be stored in the registry"
            + (e ? ": " + HiveFailure(e) : std::string()));
        return kExitFailure;
    }
    std::printf("%s %s (%s).\n", bDisable ? "Disabled" : "Enabled", name.c_str(), path.c_str());
    return kExitOk;
}

int RunDisable(const std::vector<std::string>& args) { return SetDisabled(args, true); }
int RunEnable(const std::vector<std::string>& args) { return SetDisabled(args, false); }

// The options, JSON members and exit codes described here are spelled out separately in RunPlugins
// and PrintJson. Nothing ties the text to them, so a change there needs one here too.
const char kPluginsUsage[] = "Usage: quenlix plugins [--json | --names]\n"
                             "\n"
                             "Lists the plug-ins in the plug-ins folder: each one's name, whether it is\n"
                             "enabled, whether it has an About box, the conversions it performs\n"
                             "(SOURCE:DESTINATION format pairs; ALL stands for any source), its\n"
                             "description and its library. At most 40 are catalogued. Then the source\n"
                             "and destination formats that occur, and the broken libraries with the\n"
                             "reason: damaged files, and libraries that could not be loaded or that\n"
                             "crashed, hung or ended the process when they were tried in a child\n"
                             "process. A broken library is never loaded until its file changes.\n"
                             "\n"
                             "The plug-ins folder is $QUENLIX_PLUGINS when set, else \"plugins\" beside\n"
                             "the quenlix executable (symbolic links to it resolved), else, in an\n"
                             "installed tree, ../lib/quenlix/plugins from the executable's folder.\n"
                             "\n"
                             "  --json    the same as one JSON object: folder, plugins (name, description,\n"
                             "            pairs, path, enabled, about), source_formats, destination_formats,\n"
                             "            broken (path, reason)\n"
                             "  --names   each plug-in's file title and display name, one a line\n"
                             "\n"
                             "Exit status: 0 listed (also when there are none), 2 bad arguments.\n";

const char kDisableUsage[] = "Usage: quenlix disable NAME-OR-PATH\n"
                             "\n"
                             "Disables the plug-in with that name (as quenlix plugins shows it) or\n"
                             "library file name, letter case aside, or with that library path. A disabled\n"
                             "plug-in stays listed but is never part of a route. The choice is kept in\n"
                             "the registry, under HKEY_CURRENT_USER\\Software\\Quenlix Inc.\\Quenlix\\\n"
                             "PlugIns\\Disabled, across runs.\n"
                             "\n"
                             "Exit status: 0 disabled (or already), 1 no such plug-in, several plug-ins\n"
                             "of that name, or the choice could not be stored; 2 bad arguments.\n";

const char kEnableUsage[] = "Usage: quenlix enable NAME-OR-PATH\n"
                            "\n"
                            "Enables a plug-in that was disabled, named by its name, library file name\n"
                            "or library path (see quenlix disable). The choice is kept in the registry.\n"
                            "\n"
                            "Exit status: 0 enabled (or already), 1 no such plug-in, several plug-ins\n"
                            "of that name, or the choice could not be stored; 2 bad arguments.\n";

} // namespace
} // namespace quenlix

// Members of the unnamed namespace can be named through quenlix:: within this file, which is why
// the registrations can stand outside both namespaces.
QX_COMMAND("plugins", "list the plug-ins, their formats and whether they are enabled", quenlix::kPluginsUsage,
    quenlix::RunPlugins);
QX_COMMAND("disable", "disable a plug-in, so that routes never use it", quenlix::kDisableUsage, quenlix::RunDisable);
QX_COMMAND("enable", "enable a plug-in that was disabled", quenlix::kEnableUsage, quenlix::RunEnable);
