// Module state: two modules with a dialog 1000 each; inside each module's
// guard its own template (and string) is found, and the caller's state is
// back after every way out of the guard.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestResources.h"
#include "desktop/automation.h"

using namespace qx::desktop;

namespace {

struct Module {
    template<typename F> F Proc(const char* name)
    {
        // Through the generic function type, which any function pointer may be cast to and from.
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
    }

    explicit Module(const char* path)
        : handle(LoadLibraryA(path))
    {
        show = Proc<INT_PTR (*)(UINT)>("ShowDialog");
        showString = Proc<int (*)(UINT)>("ShowString");
        stateInside = Proc<AFX_MODULE_STATE* (*)(int)>("StateInside");
    }
    ~Module()
    {
        if (handle)
            FreeLibrary(handle);
    }
    bool Ok() const { return handle && show && showString && stateInside; }
    HMODULE handle;
    INT_PTR (*show)(UINT) = nullptr;
    int (*showString)(UINT) = nullptr;
    AFX_MODULE_STATE* (*stateInside)(int) = nullptr;
};

} // namespace

TEST(ModuleState, EachModuleFindsItsOwnTemplateInsideItsGuard)
{
    Module a(DIALOG_MODULE_A), b(DIALOG_MODULE_B);
    ASSERT_TRUE(a.Ok());
    ASSERT_TRUE(b.Ok());

    std::vector<DialogView> seen;
    CallbackAutomation watcher([&](Session& s) {
        seen.push_back(s.View());
        PressDefault(s);
    });
    ScopedAutomation scope(watcher);

    AFX_MODULE_STATE* caller = AfxGetModuleState();
    EXPECT_EQ(a.show(1000), IDOK);
    EXPECT_EQ(b.show(1000), IDOK);
    EXPECT_EQ(a.show(kAboutDialog), -1); // the test module's template is not module A's
    EXPECT_EQ(AfxGetModuleState(), caller);
    EXPECT_EQ(a.showString(7), IDOK);
    EXPECT_EQ(b.showString(8), 0); // no such string: no box
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        CDialog own(1000);
        EXPECT_EQ(own.DoModal(), IDOK);
    }

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].module, "ModA");
    EXPECT_EQ(seen[0].caption, "ModA dialog");
    EXPECT_EQ(seen[0].controls.at(1).text, "ModA text");
    EXPECT_EQ(seen[1].module, "ModB");
    EXPECT_EQ(seen[1].caption, "ModB dialog");
    // AfxMessageBox: the module's string, captioned with its name.
    EXPECT_EQ(seen[2].kind, DialogKind::MessageBox);
    EXPECT_EQ(seen[2].module, "ModA");
    EXPECT_EQ(seen[2].caption, "ModA");
    EXPECT_EQ(seen[2].text, "ModA string");
    EXPECT_EQ(seen[3].module, "dialogs_test");
    EXPECT_EQ(seen[3].caption, "Wave to WMA Config");
}

TEST(ModuleState, CallersStateIsBackAfterEveryWayOut)
{
    Module a(DIALOG_MODULE_A);
    ASSERT_TRUE(a.Ok());
    AFX_MODULE_STATE* process = AfxGetModuleState();
    AFX_MODULE_STATE* inA = a.stateInside(0);
    ASSERT_NE(inA, process);
    EXPECT_STREQ(inA->m_lpszModuleName, "ModA");
    EXPECT_EQ(AfxGetModuleState(), process);

    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AFX_MODULE_STATE* own = AfxGetModuleState();
    ASSERT_NE(own, process);
    for (int how : {0, 1, 2}) {
        SCOPED_TRACE(how);
        std::string thrown;
        try {
            EXPECT_EQ(a.stateInside(how), inA);
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, how == 2 ? "ModA" : "");
        EXPECT_EQ(AfxGetModuleState(), own);
    }
}

TEST(ModuleState, CurrentStateIsPerThread)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AFX_MODULE_STATE* own = AfxGetModuleState();
    AFX_MODULE_STATE* other = nullptr;
    std::thread([&] { other = AfxGetModuleState(); }).join();
    EXPECT_NE(other, own);
    EXPECT_EQ(AfxGetModuleState(), own);
}
