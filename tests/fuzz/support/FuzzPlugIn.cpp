// A plug-in whose texts the fuzz target chooses. It asks the executable that
// loaded it (QxFuzzPlugInText, exported by the catalogue's target) and keeps
// fixed texts when no such function exists (the host's target). Built once
// per slot (QX_FUZZ_SLOT 0, 1, 2), so that routes of several steps exist.
#include "PlugInInterface.h"

extern "C" __attribute__((weak)) const char* QxFuzzPlugInText(int slot, int which);

namespace {

const char* Text(int which, const char* pszFixed)
{
    return QxFuzzPlugInText ? QxFuzzPlugInText(QX_FUZZ_SLOT, which) : pszFixed;
}

const char* const kPairs[] = {"fz:wav mp3:wav", "wav:fy", "all:mid mid:wav"};

const char* GetFormatPairs() { return Text(0, kPairs[QX_FUZZ_SLOT]); }
const char* GetDescription() { return Text(1, "A plug-in for fuzzing"); }
const char* const kNames[] = {"Fuzz A", "Fuzz B", "Fuzz C"};

const char* GetName() { return Text(2, kNames[QX_FUZZ_SLOT]); }
int Convert(ConvertRequest*) { return 0; }

} // namespace

extern "C" __attribute__((visibility("default"))) void GetZUVOInterface(PlugInInterface* pInterface)
{
    if (!pInterface)
        return;
    *pInterface = {};
    pInterface->nVersion = 1;
    pInterface->GetFormatPairs = GetFormatPairs;
    pInterface->GetDescription = GetDescription;
    pInterface->GetName = GetName;
    pInterface->Convert = Convert;
}
