// What the manager's parts share: the owner of the libraries it loads, the
// disabled store's bookkeeping, the text of a fixed-size field, and the
// scan's reading of a plug-in's texts.
#pragma once

#include <cstring>
#include <memory>
#include <string_view>

#include "PlugInInterface.h"
#include "win32/windows.h"

class CRoutiva;
struct PlugIn_t;

namespace routiva {

// Drops what the disabled store remembers of how pManager read its list;
// called when its table is rebuilt or the object goes.
void ForgetReadFlags(const CRoutiva* pManager);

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
