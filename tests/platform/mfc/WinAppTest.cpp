/*
 * Checks that the program and a loaded module each find their own application object: AfxGetApp
 * gives the program's before the load, after a call into the module and after the unload, while
 * the module's exported function gives another.
 */
#include <gtest/gtest.h>

#include "mfc/module.h"
#include "mfc/thread.h"
#include "win32/kernel32.h"

namespace {

CWinApp theProgram("Program");

TEST(CWinApp, EachModuleFindsItsOwnApplication)
{
    EXPECT_EQ(AfxGetApp(), &theProgram);
    EXPECT_STREQ(theProgram.m_pszAppName, "Program");
    EXPECT_NE(theProgram.m_hInstance, nullptr);

    HMODULE lib = LoadLibraryA(MFC_APPMODULE);
    ASSERT_NE(lib, nullptr) << GetLastError();
    auto moduleApp
        = reinterpret_cast<CWinApp* (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "AppModuleApp")));
    ASSERT_NE(moduleApp, nullptr);
    CWinApp* app = moduleApp();
    ASSERT_NE(app, nullptr);
    EXPECT_NE(app, &theProgram);
    EXPECT_STREQ(app->m_pszAppName, "Plugin");
    char name[MAX_PATH];
    // Turns the handle back into a path, which proves that m_hInstance belongs to the module.
    ASSERT_GT(GetModuleFileNameA(app->m_hInstance, name, sizeof name), 0u);
    EXPECT_STREQ(name, MFC_APPMODULE);
    // Outside the module's state, the program's own again.
    EXPECT_EQ(AfxGetApp(), &theProgram);
    EXPECT_TRUE(FreeLibrary(lib));
    EXPECT_EQ(AfxGetApp(), &theProgram);
}

} // namespace
