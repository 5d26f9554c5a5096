// The catalogue: the scan of the plugins folder and the look-up of the
// plug-in for one conversion.
//
// Every plug-in is loaded only while its texts are copied; nothing of it
// stays loaded after the scan, so its texts are never pointed at. A library
// the loader refuses (broken, or no plug-in) is skipped like one that
// cannot be loaded.
#include <cstring>
#include <string>
#include <string_view>

#include "Internal.h"
#include "PlugInInterface.h"
#include "PlugInLoader.h"
#include "Routiva.h"
#include "mfc/file.h"
#include "mfc/module.h"
#include "win32/platform.h"
#include "win32/probe.h"

QX_MODULE("Routiva", nullptr)

namespace {

constexpr size_t kMaxPairs = 198;
constexpr size_t kMaxDescription = 398;
constexpr size_t kMaxName = 98;

// Copies at most nMax bytes of a plug-in's text, never ending inside a
// UTF-8 sequence, so a cut text is still valid to show.
void CopyText(char* pszField, const char* pszText, size_t nMax)
{
    size_t nLength = strnlen(pszText, nMax + 1);
    if (nLength > nMax) {
        nLength = nMax;
        for (int nBack = 0; nBack < 3 && nLength > 0 && (static_cast<unsigned char>(pszText[nLength]) & 0xC0) == 0x80;
             ++nBack)
            --nLength;
    }
    std::memcpy(pszField, pszText, nLength);
    pszField[nLength] = '\0';
}

void UpperCaseAscii(char* psz)
{
    for (; *psz; ++psz)
        if (*psz >= 'a' && *psz <= 'z')
            *psz = static_cast<char>(*psz - 'a' + 'A');
}

void AddUnique(CStringArray& formats, const CString& strFormat)
{
    for (INT_PTR i = 0; i < formats.GetSize(); ++i)
        if (formats[i].CompareNoCase(strFormat) == 0)
            return;
    formats.Add(strFormat);
}

// Fills one entry from the library at strPath. False, with the entry all
// zero, when the file is no usable plug-in or its path does not fit.
bool CatalogueOne(PlugIn_t& entry, const CString& strPath)
{
    if (strPath.GetLength() >= static_cast<int>(sizeof entry.szPath))
        return false;
    std::memcpy(entry.szPath, strPath.GetString(), static_cast<size_t>(strPath.GetLength()) + 1);

    HMODULE hModule = nullptr;
    PlugInInterface plugIn;
    if (LoadPlugInLibrary(entry.szPath, &hModule, &plugIn, nullptr, 0) != PLUGIN_LOADED) {
        std::memset(&entry, 0, sizeof entry);
        return false;
    }
    routiva::LibraryPtr library(hModule);
    if (!plugIn.GetFormatPairs) {
        library.reset();
        std::memset(&entry, 0, sizeof entry);
        return false;
    }
    routiva::CopyTexts(entry, plugIn);
    entry.bDisabled = 0;
    return true;
}

} // namespace

void routiva::CopyTexts(PlugIn_t& entry, const PlugInInterface& plugIn)
{
    if (plugIn.GetFormatPairs) {
        QxProbeStage("calling GetFormatPairs");
        if (const char* pszPairs = plugIn.GetFormatPairs()) {
            CopyText(entry.szFormatPairs, pszPairs, kMaxPairs);
            UpperCaseAscii(entry.szFormatPairs);
        }
    }
    if (!plugIn.GetDescription) {
        std::strcpy(entry.szDescription, "NO DESCRIPTION!");
    } else {
        QxProbeStage("calling GetDescription");
        if (const char* pszDescription = plugIn.GetDescription())
            CopyText(entry.szDescription, pszDescription, kMaxDescription);
    }
    if (!plugIn.GetName) {
        std::strcpy(entry.szName, "NO NAME!");
    } else {
        QxProbeStage("calling GetName");
        if (const char* pszName = plugIn.GetName())
            CopyText(entry.szName, pszName, kMaxName);
    }
    entry.bHasAbout = plugIn.About ? 1 : 0;
    entry.bHasReserved = plugIn.Reserved ? 1 : 0;
}

CRoutiva::CRoutiva()
{
    std::memset(m_PlugIns, 0, sizeof m_PlugIns);
    Init();
}

CRoutiva::~CRoutiva()
{
    SaveDisableInfo();
    routiva::ForgetReadFlags(this);
    m_SrcFormats.RemoveAll();
    m_DstFormats.RemoveAll();
}

int CRoutiva::Init()
{
    // A second scan starts from nothing, so no entry or format of the first
    // one outlives it.
    std::memset(m_PlugIns, 0, sizeof m_PlugIns);
    m_SrcFormats.RemoveAll();
    m_DstFormats.RemoveAll();
    routiva::ForgetReadFlags(this);

    // The platform's plug-ins folder: "plugins" beside the executable, or
    // that of an installed tree.
    char szFolder[MAX_PATH] = {};
    if (QxGetPlugInsFolder(szFolder, MAX_PATH) == 0)
        return 0;
    CString strFolder = CString(szFolder) + "/";

    CFileFind finder;
    BOOL bMore = finder.FindFile(strFolder + "*.so");
    int nFilled = 0;
    while (bMore) {
        bMore = finder.FindNextFile();
        if (finder.IsDirectory())
            continue;
        if (nFilled == ROUTIVA_MAX_PLUGINS)
            break;
        PlugIn_t& entry = m_PlugIns[nFilled];
        if (CatalogueOne(entry, strFolder + finder.GetFileTitle() + ".so")) {
            AddSrcAndDstFromFormatPairs(entry.szFormatPairs);
            ++nFilled;
        }
    }
    if (nFilled == 0)
        return 0;
    ReadDisableInfo();
    return 1;
}

// Appends the closing space to the entry's list, then adds the formats of
// each pair. Pairs are the pieces between spaces, split at their first
// colon; a piece without a colon names no format.
void CRoutiva::AddSrcAndDstFromFormatPairs(char* pszFormatPairs)
{
    size_t nLength = strnlen(pszFormatPairs, sizeof(PlugIn_t::szFormatPairs) - 1);
    if (nLength + 1 < sizeof(PlugIn_t::szFormatPairs)) {
        pszFormatPairs[nLength] = ' ';
        pszFormatPairs[nLength + 1] = '\0';
    }
    std::string_view pairs(pszFormatPairs);
    while (!pairs.empty()) {
        size_t nEnd = pairs.find(' ');
        std::string_view pair = pairs.substr(0, nEnd);
        pairs.remove_prefix(nEnd == std::string_view::npos ? pairs.size() : nEnd + 1);
        size_t nColon = pair.find(':');
        if (nColon == std::string_view::npos)
            continue;
        AddUnique(m_SrcFormats, CString(pair.data(), static_cast<int>(nColon)));
        AddUnique(m_DstFormats, CString(pair.data() + nColon + 1, static_cast<int>(pair.size() - nColon - 1)));
    }
}

// Whole pairs only: A:WAV is not WMA:WAV, WAV:WM is not WAV:WMA.
int CRoutiva::IsItSupport(const char* pszSrcFormat, const char* pszDstFormat, const PlugIn_t* pPlugIn)
{
    std::string wanted = std::string(pszSrcFormat) + ":" + pszDstFormat;
    std::string_view pairs = routiva::FieldText(pPlugIn->szFormatPairs);
    while (!pairs.empty()) {
        size_t nEnd = pairs.find(' ');
        if (pairs.substr(0, nEnd) == wanted)
            return 1;
        pairs.remove_prefix(nEnd == std::string_view::npos ? pairs.size() : nEnd + 1);
    }
    return 0;
}

// A disabled entry is passed over, never the end of the search: disabling
// one plug-in must not hide the ones behind it.
PlugIn_t* CRoutiva::GetPlugInForConvert(const char* pszSrcFormat, const char* pszDstFormat)
{
    if (!pszSrcFormat || !pszDstFormat)
        return nullptr;
    for (PlugIn_t& entry : m_PlugIns) {
        if (entry.szPath[0] == '\0')
            break;
        if (entry.bDisabled == 0 && IsItSupport(pszSrcFormat, pszDstFormat, &entry))
            return &entry;
    }
    return nullptr;
}
