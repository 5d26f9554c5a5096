// The catalogue: the input gives the texts of three plug-ins (format pairs,
// description, name, each of any length or none) and a source and a
// destination path; the manager scans them and plans the route.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "FuzzSandbox.h"
#include "Routiva.h"

namespace {

constexpr int kSlots = 3;
std::string g_texts[kSlots][3];
bool g_null[kSlots][3];

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool ValidUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// A plug-in's text as the entry must hold it: up to its first NUL, cut to
// nMax bytes, and when it was valid UTF-8, cut before a whole sequence.
void CheckCopy(const char* pszField, const std::string& text, std::size_t nMax)
{
    std::string whole = text.c_str(), field = pszField;
    QX_FUZZ_CHECK(field.size() <= nMax && whole.compare(0, field.size(), field) == 0);
    QX_FUZZ_CHECK(whole.size() <= nMax ? field == whole : field.size() + 3 >= nMax);
    QX_FUZZ_CHECK(!ValidUtf8(whole) || ValidUtf8(field));
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char* QxFuzzPlugInText(int slot, int which)
{
    return g_null[slot][which] ? nullptr : g_texts[slot][which].c_str();
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qxfuzz::Sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    for (int slot = 0; slot < kSlots; ++slot)
        for (int which = 0; which < 3; ++which) {
            g_null[slot][which] = in.ConsumeBool();
            g_texts[slot][which] = in.ConsumeRandomLengthString(600);
        }
    std::string src = in.ConsumeRandomLengthString(300), dst = in.ConsumeRandomLengthString(300);

    CRoutiva manager;
    int filled = 0;
    for (const PlugIn_t& entry : manager.m_PlugIns) {
        if (entry.szPath[0] == '\0')
            break;
        ++filled;
        // The entry of FuzzA.so has the texts of slot 0, and so on.
        std::string path = entry.szPath;
        QX_FUZZ_CHECK(path.size() > 4 && path.compare(path.size() - 3, 3, ".so") == 0);
        int slot = path[path.size() - 4] - 'A';
        QX_FUZZ_CHECK(slot >= 0 && slot < kSlots);
        const std::string* texts = g_texts[slot];
        std::string pairs = entry.szFormatPairs;
        QX_FUZZ_CHECK(!pairs.empty() && pairs.back() == ' ');
        pairs.pop_back();
        CheckCopy(pairs.c_str(), g_null[slot][0] ? std::string() : Upper(texts[0]), 198);
        CheckCopy(entry.szDescription, g_null[slot][1] ? std::string() : texts[1], 398);
        CheckCopy(entry.szName, g_null[slot][2] ? std::string() : texts[2], 98);
    }
    QX_FUZZ_CHECK(filled == kSlots);
    for (const CStringArray* formats : {&manager.m_SrcFormats, &manager.m_DstFormats})
        for (INT_PTR i = 0; i < formats->GetSize(); ++i)
            for (INT_PTR j = i + 1; j < formats->GetSize(); ++j)
                QX_FUZZ_CHECK((*formats)[i].CompareNoCase((*formats)[j]) != 0);

    CConvertPlugins route;
    int planned = manager.GetConvertPlugins(src.c_str(), dst.c_str(), &route);
    QX_FUZZ_CHECK(route.m_nSteps >= 0 && route.m_nSteps <= 3);
    if (route.m_nSteps > 0) {
        QX_FUZZ_CHECK(planned == 1);
        QX_FUZZ_CHECK(route.m_Files.GetSize() == route.m_nSteps + 1);
        QX_FUZZ_CHECK(route.m_PlugInPaths.GetSize() == route.m_nSteps);
        QX_FUZZ_CHECK(route.m_PlugInNames.GetSize() == route.m_nSteps);
        QX_FUZZ_CHECK(route.m_Files[0] == src.c_str() && route.m_Files[route.m_nSteps] == dst.c_str());
    }
    return 0;
}
