// quenlix route SRC DST: the route the manager plans, shown without running it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "ConvertPlugins.h"
#include "Json.h"
#include "PlugInCatalog.h"
#include "Routiva.h"
#include "Runner.h"
#include "SourceTags.h"
#include "tags/media.h"
#include "win32/kernel32.h"

namespace quenlix {
namespace {

// Plans a conversion with the manager and prints the plan as text or JSON, running none of the
// steps. RunRoute checks the arguments, asks CRoutiva for a route and sorts the outcome: a
// refusal, an empty plug-in catalogue, no chain, or one or more steps. When no chain is found, it
// plans again with the disabled plug-ins switched on to name those that would help. The printers
// share one layout: step k reads file k and writes file k + 1, so the file list is one longer than
// the step list and its inner entries are the temporary files.
std::string Shown(const std::string& format) { return format.empty() ? "(no extension)" : format; }

std::string TempFolder()
{
    // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small, so
    // both ends of the range are tested before path is used. The fallback text is only for
    // display.
    char path[MAX_PATH] = {};
    DWORD n = GetTempPathA(MAX_PATH, path);
    return n == 0 || n >= MAX_PATH ? std::string("(unusable)") : std::string(path);
}

// The disabled plug-ins that a route would take if they were enabled; the
// flags are as before when it returns.
std::vector<std::string> DisabledOnTheWay(CRoutiva& manager, const std::string& src, const std::string& dst)
{
    // The flags are changed in the manager itself because its planner reads them there. They must
    // be put back before the manager ends, since it stores its disabled list then.
    std::vector<int> saved;
    for (PlugIn_t& entry : manager.m_PlugIns) {
        saved.push_back(entry.bDisabled);
        entry.bDisabled = 0;
    }
    CConvertPlugins route;
    manager.GetConvertPlugins(CString(src.c_str()), CString(dst.c_str()), &route);
    // Entries are matched by index, so nothing may add, remove or reorder m_PlugIns between saving
    // and restoring.
    for (size_t i = 0; i < saved.size(); ++i)
        manager.m_PlugIns[i].bDisabled = saved[i];

    // Names are collected only after the restore: bDisabled again tells which plug-ins of the
    // trial route are really disabled. If the trial finds no route either, the list stays empty.
    std::vector<std::string> names;
    for (INT_PTR i = 0; i < route.m_PlugInPaths.GetSize(); ++i)
        for (const PlugIn_t& entry : manager.m_PlugIns)
            if (entry.bDisabled && route.m_PlugInPaths[i] == entry.szPath)
                names.push_back(ShownName(entry));
    return names;
}

// For each step, whether its plug-in takes it through its ALL pair rather
// than a pair of the file's own format.
std::vector<bool> ReadsAnyFormat(const CRoutiva& manager, const CConvertPlugins& route)
{
    std::vector<bool> any;
    for (int k = 0; k < route.m_nSteps; ++k) {
        // With formats MP3 and WAV the text is "MP3:WAV", the form in which PairsOf lists what a
        // plug-in converts. The comparison below is exact, including letter case.
        std::string pair = FormatOf(route.m_Files[k].GetString()) + ":" + FormatOf(route.m_Files[k + 1].GetString());
        // Stays false when no catalogued plug-in has the step's path, so such a step counts as
        // reading any format.
        bool bOwn = false;
        for (const PlugIn_t* e : Catalogued(manager))
            if (route.m_PlugInPaths[k] == e->szPath) {
                std::vector<std::string> pairs = PairsOf(*e);
                bOwn = std::find(pairs.begin(), pairs.end(), pair) != pairs.end();
            }
        any.push_back(!bOwn);
    }
    return any;
}

// The leading members that both JSON forms share. It has no braces and no trailing comma, so
// callers continue with a comma of their own.
std::string RouteFields(const std::string& src, const std::string& dst)
{
    return "\"source\":" + JsonString(src) + ",\"destination\":" + JsonString(dst)
        + ",\"source_format\":" + JsonString(FormatOf(src)) + ",\"destination_format\":" + JsonString(FormatOf(dst));
}

// No route: the same object with no steps, why, and the disabled plug-ins
// that would give one.
void PrintNoRouteJson(
    const std::string& src, const std::string& dst, const std::string& reason, const std::vector<std::string>& disabled)
{
    WriteJsonObject(stdout,
        RouteFields(src, dst) + ",\"step_count\":0,\"steps\":[],\"files\":[],\"temporary_files\":[],\"reason\":"
            + JsonString(reason) + ",\"disabled\":" + JsonList(disabled));
}

// What of the source's tags a conversion would put on the destination;
// nothing for a source that cannot be read (a plan needs no file).
qx::tags::TagList TagsReaching(const std::string& src, const std::string& dst)
{
    qx::tags::TagList tags;
    // Both texts are dropped on purpose: an unreadable source gives an empty tag list and the plan
    // is still printed.
    std::string warning, error;
    if (!ReadSourceTags(src, tags, warning, error))
        return {};
    return qx::tags::StorableTags(FormatOf(dst), tags);
}

// Needs a route of at least one step, and one entry in any for each step.
void PrintJson(
    const CConvertPlugins& route, const std::vector<bool>& any, const std::string& src, const std::string& dst)
{
    std::vector<std::string> files = StringsOf(route.m_Files);
    std::string steps;
    for (int k = 0; k < route.m_nSteps; ++k) {
        steps += k ? "," : "";
        steps += "{\"step\":" + std::to_string(k + 1) + ",\"name\":" + JsonString(route.m_PlugInNames[k].GetString())
            + ",\"library\":" + JsonString(route.m_PlugInPaths[k].GetString()) + ",\"from\":" + JsonString(files[k])
            + ",\"to\":" + JsonString(files[k + 1]) + ",\"from_format\":" + JsonString(FormatOf(files[k]))
            + ",\"to_format\":" + JsonString(FormatOf(files[k + 1]))
            + ",\"reads_any_format\":" + (any[k] ? "true" : "false") + "}";
    }
    // Drops the first and last file. Two steps have three files, leaving one temporary; one step
    // has two, leaving an empty list. Fewer than two files would make the range invalid.
    const std::vector<std::string> temporary(files.begin() + 1, files.end() - 1);
    // Read once and used for both the tags and the pictures members.
    const qx::tags::TagList tags = TagsReaching(src, dst);
    WriteJsonObject(stdout,
        RouteFields(src, dst) + ",\"step_count\":" + std::to_string(route.m_nSteps) + ",\"steps\":[" + steps
            + "],\"files\":" + JsonList(files) + ",\"temporary_files\":" + JsonList(temporary)
            + ",\"tags\":" + TagJson(tags) + ",\"pictures\":" + PictureJson(tags));
}

void PrintText(
    const CConvertPlugins& route, const std::vector<bool>& any, const std::string& src, const std::string& dst)
{
    std::vector<std::string> files = StringsOf(route.m_Files);
    std::printf("Route from %s to %s in %d step%s (planned only; nothing is converted):\n\n",
        Shown(FormatOf(src)).c_str(), Shown(FormatOf(dst)).c_str(), route.m_nSteps, route.m_nSteps == 1 ? "" : "s");
    // The longest plug-in name sets the column width, so the formats line up under each other.
    int nWidth = 0;
    for (int k = 0; k < route.m_nSteps; ++k)
        nWidth = std::max(nWidth, route.m_PlugInNames[k].GetLength());
    for (int k = 0; k < route.m_nSteps; ++k) {
        // The column is padded to 14 characters but never cut: "MP3 -> WAV" takes 10, and the
        // any-format note adds 19, which pushes that line's library path to the right.
        std::string formats = Shown(FormatOf(files[k])) + " -> " + Shown(FormatOf(files[k + 1]));
        if (any[k])
            formats += " (reads any format)";
        std::printf("  %d. %-*s  %-14s  %s\n", k + 1, nWidth, route.m_PlugInNames[k].GetString(), formats.c_str(),
            route.m_PlugInPaths[k].GetString());
    }
    std::printf("\nFiles:\n");
    for (size_t i = 0; i < files.size(); ++i) {
        // For three files the roles are source, temporary, destination.
        const char* role = i == 0 ? "source" : i + 1 == files.size() ? "destination" : "temporary";
        std::printf("  %s %s  (%s)\n", i ? "->" : "  ", files[i].c_str(), role);
    }
    if (route.m_nSteps > 1)
        std::printf("\nThe temporary files are fresh names in %s: each is written by one step\n"
                    "and read by the next, and a conversion removes them afterwards.\n",
            TempFolder().c_str());
    std::printf("\nTags the destination would get:\n%s", TagLines(TagsReaching(src, dst), "  ").c_str());
}

int RunRoute(const std::vector<std::string>& args)
{
    bool bJson = false;
    std::vector<std::string> files;
    for (const std::string& a : args) {
        if (a == "--json") {
            // Accepted at any position, before, between or after the file names.
            bJson = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not an option and counts as a file name; a file whose name begins with
            // a dash can be given as ./-name.
            PrintError(UnknownOption("route", a));
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2 || files[0].empty() || files[1].empty()) {
        PrintError("route: give a source and a destination file (see quenlix route --help)");
        return kExitUsage;
    }
    const std::string& src = files[0];
    const std::string& dst = files[1];

    std::string error;
    // Done before the manager is made, because the manager keeps its disabled list under this key.
    // A failure is only a warning, as planning can go on.
    if (!EnsurePlugInsKey(error))
        PrintError("warning: " + error);
    CRoutiva manager;
    CConvertPlugins route;
    // False covers two cases, told apart by comparing the formats: equal formats, or temporary
    // names that could not be made. A missing route is not among them; that returns true with no
    // steps.
    if (!manager.GetConvertPlugins(CString(src.c_str()), CString(dst.c_str()), &route)) {
        if (FormatOf(src) == FormatOf(dst)) {
            PrintError("route: " + src + " and " + dst + " have the same format, " + Shown(FormatOf(src))
                + ": there is nothing to convert");
            return kExitNoRoute;
        }
        PrintError("route: cannot make temporary file names in the temporary folder " + TempFolder());
        return kExitFailure;
    }
    // Tested before the general case, so that an empty catalogue gets its own reason and no trial
    // with disabled plug-ins is made.
    if (route.m_nSteps == 0 && Catalogued(manager).empty()) {
        PrintError("route: no route: " + NoPlugInsReason());
        if (bJson)
            PrintNoRouteJson(src, dst, "no route: " + NoPlugInsReason(), {});
        return kExitNoRoute;
    }
    if (route.m_nSteps == 0) {
        std::string message = "no route from " + Shown(FormatOf(src)) + " to " + Shown(FormatOf(dst))
            + ": no chain of enabled plug-ins converts it (see quenlix plugins)";
        std::vector<std::string> disabled = DisabledOnTheWay(manager, src, dst);
        if (!disabled.empty()) {
            message += "; enabling ";
            // Names A, B and C become "A, B and C": nothing goes before the first, a comma before
            // the middle one, and "and" before the last.
            for (size_t i = 0; i < disabled.size(); ++i)
                message += (i ? (i + 1 == disabled.size() ? " and " : ", ") : "") + disabled[i];
            message += " would give one";
        }
        // The message goes out through PrintError with or without --json; the JSON object repeats
        // it as its reason.
        PrintError("route: " + message);
        if (bJson)
            PrintNoRouteJson(src, dst, message, disabled);
        return kExitNoRoute;
    }
    if (bJson)
        PrintJson(route, ReadsAnyFormat(manager, route), src, dst);
    else
        PrintText(route, ReadsAnyFormat(manager, route), src, dst);
    return kExitOk;
}

// The step limits, JSON member names and exit numbers here are plain text, so a change to the
// printers or to the statuses RunRoute returns must be repeated by hand.
const char kRouteUsage[] = "Usage: quenlix route [--json] SRC DST\n"
                           "\n"
                           "Shows how SRC would be converted into DST without converting anything: the\n"
                           "plug-in of each step (name, formats, library) and the chain of files. The\n"
                           "formats are the files' extensions (at most five characters, any letter case).\n"
                           "A route has one to three steps: a plug-in that converts directly, else one\n"
                           "via WAV, else via MID or MIDI and WAV, first from the source's own format,\n"
                           "then from plug-ins that read any format (ALL). Disabled plug-ins are never\n"
                           "used. The files between the steps are temporary: fresh names in the\n"
                           "temporary folder, new at every plan, removed after a conversion. Last come\n"
                           "the source's tags that the destination's format can hold (see quenlix tags).\n"
                           "\n"
                           "  --json   the same as one JSON object: source, destination, source_format,\n"
                           "           destination_format, step_count, steps (step, name, library, from,\n"
                           "           to, from_format, to_format, reads_any_format), files,\n"
                           "           temporary_files; with no route, step_count 0, reason (why) and\n"
                           "           disabled (the disabled plug-ins that would give one); with a\n"
                           "           route, tags (the source's tags the destination would hold) and\n"
                           "           pictures (mime, bytes, description)\n"
                           "\n"
                           "Exit status:\n"
                           "    0  a route was found\n"
                           "    1  other failure (the message says why)\n"
                           "    2  bad arguments\n"
                           "    3  no route: no enabled plug-ins convert these formats, or both are the same\n";

} // namespace
} // namespace quenlix

// Stands outside the namespaces, so the names are qualified; those in the unnamed namespace can
// still be reached through quenlix within this source file.
QX_COMMAND("route", "show the plug-ins and files a conversion would use", quenlix::kRouteUsage, quenlix::RunRoute);
