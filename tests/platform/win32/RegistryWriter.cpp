// registry_writer TAG COUNT: writes COUNT REG_SZ values "TAG-<n>" = "data TAG <n>"
// into HKEY_CURRENT_USER\Shared, one call each, creating Shared\Sub on the way.
// Exit status 0 when every call succeeded, else 1 with the failing code.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "win32/advapi32.h"
#include "win32/platform.h"

int main(int argc, char** argv)
{
    QxSetProductName("quenlix"); // as the host does
    if (argc != 3)
        return 2;
    const std::string tag = argv[1];
    const int count = std::atoi(argv[2]);
    for (int n = 0; n < count; ++n) {
        HKEY key = nullptr;
        LONG e
            = RegCreateKeyExA(HKEY_CURRENT_USER, "Shared\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (e == ERROR_SUCCESS) {
            RegCloseKey(key);
            e = RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &key);
        }
        if (e == ERROR_SUCCESS) {
            std::string name = tag + "-" + std::to_string(n);
            std::string data = "data " + tag + " " + std::to_string(n);
            e = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                static_cast<DWORD>(data.size() + 1));
            RegCloseKey(key);
        }
        if (e != ERROR_SUCCESS) {
            std::fprintf(stderr, "registry_writer %s: call %d failed with %ld\n", tag.c_str(), n, static_cast<long>(e));
            return 1;
        }
    }
    return 0;
}
