// The owner of the libraries the manager loads, the text of a fixed-size
// field, and the scan's reading of a plug-in's texts.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>

#include "PlugInInterface.h"
#include "win32/windows.h"

struct PlugIn_t;

namespace routiva {

struct LibraryCloser {
    void operator()(HMODULE hModule) const { FreeLibrary(hModule); }
};
// A loaded library, unloaded when the owner goes.
using LibraryPtr = std::unique_ptr<HINSTANCE__, LibraryCloser>;

// The text of a char array field, up to its NUL or its end.
template<size_t N> std::string_view FieldText(const char (&field)[N]) { return {field, strnlen(field, N)}; }

// Calls the record's text slots and copies their texts into the entry, cut
// to the fields, with the defaults for null slots; sets bHasAbout and
// bHasReserved. The library must be loaded.
void CopyTexts(PlugIn_t& entry, const PlugInInterface& plugIn);

} // namespace routiva
