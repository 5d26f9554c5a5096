// A module with an application object and a module state of its own.
#include "mfc/module.h"
#include "mfc/thread.h"

namespace {
CWinApp theApp("Plugin");
}

QX_MODULE("AppModule", nullptr)

extern "C" __attribute__((visibility("default"))) CWinApp* AppModuleApp()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxGetApp();
}
