// CWinApp: each application object is filed under the module that holds it,
// found from its own address, so that AfxGetApp can answer for the module
// whose state is current (a module's state object lives in that module too).
#include <dlfcn.h>

#include <cstring>
#include <list>
#include <mutex>
#include <string>

#include "mfc/module.h"
#include "mfc/thread.h"

namespace {

struct App {
    const void* moduleBase;
    CWinApp* app;
    std::string name;
};

struct Apps {
    std::mutex mutex;
    std::list<App> list; // in order of construction; nodes never move
};

Apps& TheApps()
{
    static Apps* apps = new Apps; // applications of other modules end after our statics
    return *apps;
}

const void* ModuleOf(const void* address, std::string* title)
{
    Dl_info info {};
    if (!::dladdr(address, &info))
        return nullptr;
    if (title && info.dli_fname) {
        std::string name = info.dli_fname;
        size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            name.erase(0, slash + 1);
        size_t dot = name.find('.');
        if (dot != std::string::npos && dot > 0)
            name.erase(dot);
        *title = name;
    }
    return info.dli_fbase;
}

} // namespace

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_pszAppName(nullptr)
{
    std::string title;
    const void* base = ModuleOf(this, &title);
    Apps& apps = TheApps();
    std::lock_guard lock(apps.mutex);
    App& entry = apps.list.emplace_back(App {base, this, lpszAppName ? lpszAppName : title});
    m_pszAppName = entry.name.c_str();
    m_hInstance = reinterpret_cast<HINSTANCE>(const_cast<void*>(base));
}

CWinApp::~CWinApp()
{
    Apps& apps = TheApps();
    std::lock_guard lock(apps.mutex);
    apps.list.remove_if([this](const App& a) { return a.app == this; });
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (state && state->m_pCurrentWinApp == this)
        state->m_pCurrentWinApp = nullptr;
}

CWinApp* AfxGetApp()
{
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (state && state->m_pCurrentWinApp)
        return state->m_pCurrentWinApp;
    const void* base = state ? ModuleOf(state, nullptr) : nullptr;
    Apps& apps = TheApps();
    std::lock_guard lock(apps.mutex);
    for (const App& a : apps.list)
        if (base && a.moduleBase == base)
            return a.app;
    return apps.list.empty() ? nullptr : apps.list.front().app;
}
