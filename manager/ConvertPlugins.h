// A planned conversion route: the chain of files and the plug-in of each
// step. Step k (from 1) converts m_Files[k-1] into m_Files[k] with the
// library m_PlugInPaths[k-1]. The object holds copies, so it outlives the
// CRoutiva that planned it. Owned and reused by the caller.
#pragma once

#include "mfc/cstring.h"
#include "win32/types.h"

class QX_API CConvertPlugins {
public:
    CConvertPlugins();
    virtual ~CConvertPlugins();

    // Empties the lists and sets both counters to 0.
    void ClearUp();

    CStringArray m_Files; // source, intermediate files in step order, destination
    CStringArray m_PlugInPaths; // library of each step
    CStringArray m_PlugInNames; // display name of each step's plug-in
    int m_nSteps; // 1 to 3; 0 for an empty route
    int m_nCurStep; // 1 once a route is planned; not read by the manager
};

// The host reads the members in place: nothing but them and the vtable.
static_assert(sizeof(CConvertPlugins) == sizeof(void*) + 3 * sizeof(CStringArray) + 2 * sizeof(int));
