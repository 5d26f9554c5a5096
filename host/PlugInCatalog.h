// What the host's plug-in commands share: the registry key the manager's
// disabled list lives under, the folder the manager scans, loading one
// plug-in, the broken libraries, and finding catalogue entries by what a
// person types.
#pragma once

#include <string>
#include <vector>

#include "PlugInInterface.h"
#include "Routiva.h"

namespace quenlix {

// Creates HKEY_CURRENT_USER "Software\Quenlix Inc.\Quenlix\PlugIns" when it
// is missing: the manager stores the disabled list below it but never
// creates it. False with a sentence in `error` when it cannot be made.
bool EnsurePlugInsKey(std::string& error);

// The folder the manager scans (QxGetPlugInsFolder).
std::string PlugInsFolder();
// Why a scan catalogued nothing, naming the folder: it is missing, or holds
// no plug-in ("no plug-ins in /usr/lib/quenlix/plugins").
std::string NoPlugInsReason();

// Loads the plug-in library at `path` through the manager's loader and
// fills `plugIn`. The library stays loaded until the process ends: a
// conversion's worker is still inside it for a moment after its final
// notification. False with a sentence in `error` when it is no plug-in or
// the loader refuses it.
bool KeepPlugInLoaded(const std::string& path, PlugInInterface& plugIn, std::string& error);

// The entries that `nameOrPath` names: a library path (the recorded one,
// or any path of the same file), else a display name (ASCII letter case
// ignored), else a library's file name with or without ".so".
std::vector<PlugIn_t*> FindPlugIns(CRoutiva& manager, const std::string& nameOrPath);

// A library in the plugins folder that the loader refused as broken (the
// catalogue skips it): its path and why, as a phrase after its file name.
struct BrokenLibrary {
    std::string path;
    std::string reason;
};
// The broken libraries of the folder, by path, as the scan that built
// `manager` judged them.
std::vector<BrokenLibrary> BrokenLibraries(const CRoutiva& manager);
// When nameOrPath names a broken library (by path, file name or file
// title): "; <file name> <reason>", to end a "no such plug-in" message.
std::string BrokenNote(const CRoutiva& manager, const std::string& nameOrPath);
// " (did you mean Omnidec?)" when name is a slip away from a catalogued
// plug-in's file title or display name, else empty.
std::string PlugInSuggestion(const CRoutiva& manager, const std::string& name);
// The file name of a path.
std::string FileName(const std::string& path);

// The catalogued entries, in table order.
std::vector<const PlugIn_t*> Catalogued(const CRoutiva& manager);
// The strings of a string array.
std::vector<std::string> StringsOf(const CStringArray& array);

// The pairs of an entry's list ("MP3:WAV"), without empty pieces.
std::vector<std::string> PairsOf(const PlugIn_t& entry);
// The display name, or the library's file title when the name is empty.
std::string ShownName(const PlugIn_t& entry);
// The paths of the disabled list as the registry holds it now.
std::vector<std::string> StoredDisabledPaths();

// The format of a path as the manager sees it: the extension of its file
// name, at most five characters, upper-cased ("" without one).
std::string FormatOf(const std::string& path);

} // namespace quenlix
