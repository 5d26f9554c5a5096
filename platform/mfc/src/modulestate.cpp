// The current module state: one pointer per thread, shared by every module
// of the process because it lives in this library.
#include "mfc/module.h"

namespace {

AFX_MODULE_STATE g_processState = {"process", nullptr, nullptr, nullptr};
thread_local AFX_MODULE_STATE* t_current = nullptr;

} // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return t_current ? t_current : &g_processState; }

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* pNewState)
{
    AFX_MODULE_STATE* old = AfxGetModuleState();
    t_current = pNewState;
    return old;
}
