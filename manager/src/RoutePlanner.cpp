// The route planner: the shortest of eight fixed chains of plug-ins that
// leads from the source's format to the destination's.
//
// The formats are the files' extensions, upper-cased; the paths themselves
// keep the caller's spelling (file systems are case-sensitive). Chains go
// through the hub formats WAV, MID and MIDI, first from the source's own
// format, then from the wildcard source ALL.
#include <array>
#include <cstring>

#include "Internal.h"
#include "Routiva.h"

namespace {

// The intermediate formats of a chain; the plug-in steps are one more.
struct Hubs {
    int nCount;
    const char* pszFormat[2];
};
constexpr std::array<Hubs, 4> kHubChains = {{
    {0, {nullptr, nullptr}},
    {1, {"WAV", nullptr}},
    {2, {"MID", "WAV"}},
    {2, {"MIDI", "WAV"}},
}};

// The format of a path: at most five characters of its extension, upper-cased.
void GetFormat(const CString& strPath, char (&szFormat)[6])
{
    GetFileExtension(strPath, szFormat, 5);
    for (char* p = szFormat; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
}

} // namespace

CConvertPlugins::CConvertPlugins()
    : m_nSteps(0)
    , m_nCurStep(0)
{
}

CConvertPlugins::~CConvertPlugins() { ClearUp(); }

void CConvertPlugins::ClearUp()
{
    m_Files.RemoveAll();
    m_PlugInPaths.RemoveAll();
    m_PlugInNames.RemoveAll();
    m_nSteps = 0;
    m_nCurStep = 0;
}

int CRoutiva::GetConvertPlugins(CString strSrcFile, CString strDstFile, CConvertPlugins* pRoute)
{
    if (!pRoute)
        return 0;
    pRoute->ClearUp();

    char szSrc[6];
    char szDst[6];
    GetFormat(strSrcFile, szSrc);
    GetFormat(strDstFile, szDst);
    if (std::strcmp(szSrc, szDst) == 0)
        return 0;

    for (const char* pszFrom : {static_cast<const char*>(szSrc), "ALL"}) {
        for (const Hubs& hubs : kHubChains) {
            // The chain of formats: from, the hubs, the destination.
            const char* pszChain[4] = {pszFrom};
            for (int i = 0; i < hubs.nCount; ++i)
                pszChain[i + 1] = hubs.pszFormat[i];
            pszChain[hubs.nCount + 1] = szDst;

            const int nSteps = hubs.nCount + 1;
            PlugIn_t* pStep[3] = {};
            bool bFound = true;
            for (int i = 0; i < nSteps && bFound; ++i)
                bFound = (pStep[i] = GetPlugInForConvert(pszChain[i], pszChain[i + 1])) != nullptr;
            if (!bFound)
                continue;

            pRoute->m_Files.Add(strSrcFile);
            for (int i = 0; i < hubs.nCount; ++i) {
                CString strTemp;
                GetuniqueTempName(strTemp);
                bool bUsable = !strTemp.IsEmpty();
                strTemp += CString(".") + hubs.pszFormat[i];
                // A step copies its paths into 260-byte buffers: a name that
                // does not fit there, or no name at all, makes no route.
                if (!bUsable || strTemp.GetLength() >= MAX_PATH) {
                    pRoute->ClearUp();
                    return 0;
                }
                pRoute->m_Files.Add(strTemp);
            }
            pRoute->m_Files.Add(strDstFile);
            for (int i = 0; i < nSteps; ++i) {
                std::string_view path = routiva::FieldText(pStep[i]->szPath);
                std::string_view name = routiva::FieldText(pStep[i]->szName);
                pRoute->m_PlugInPaths.Add(CString(path.data(), static_cast<int>(path.size())));
                pRoute->m_PlugInNames.Add(CString(name.data(), static_cast<int>(name.size())));
            }
            pRoute->m_nSteps = nSteps;
            pRoute->m_nCurStep = 1;
            return 1;
        }
    }
    return 1;
}

void CRoutiva::GetuniqueTempName(CString& strName)
{
    strName.Empty();
    char szTempPath[MAX_PATH];
    DWORD nLength = GetTempPathA(MAX_PATH, szTempPath);
    if (nLength == 0 || nLength >= MAX_PATH)
        return;
    char szLongPath[MAX_PATH];
    nLength = GetLongPathNameA(szTempPath, szLongPath, MAX_PATH);
    const char* pszFolder = (nLength == 0 || nLength >= MAX_PATH) ? szTempPath : szLongPath;

    char szFile[MAX_PATH];
    if (GetTempFileNameA(pszFolder, "zuvo", 0, szFile) == 0)
        return;
    strName = szFile;
    DeleteFileA(szFile);
    RemoveFileExtension(strName);
}
