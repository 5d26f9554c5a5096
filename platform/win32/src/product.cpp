// The name of the product the layer works for, given by the program once at
// start-up, and what the layer derives from it.
#include "product.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>

#include "win32/platform.h"

namespace {

std::mutex g_mutex;
std::string g_name; // guarded by g_mutex

} // namespace

namespace qx {

std::string ProductName()
{
    std::lock_guard lock(g_mutex);
    return g_name;
}

std::string ProductVariable(const char* suffix)
{
    std::string name = ProductName();
    if (name.empty())
        return {};
    std::string var;
    for (char c : name)
        var += std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
            : '_';
    return var + "_" + suffix;
}

} // namespace qx

extern "C" QX_API void WINAPI QxSetProductName(LPCSTR lpszName)
{
    std::lock_guard lock(g_mutex);
    g_name = lpszName ? lpszName : "";
}

extern "C" QX_API LPCSTR WINAPI QxGetProductVariable(LPCSTR lpszSuffix)
{
    if (!lpszSuffix)
        return nullptr;
    std::string var = qx::ProductVariable(lpszSuffix);
    return var.empty() ? nullptr : std::getenv(var.c_str());
}
