// Preloaded into quenlix by the disc-rip tests: turns the CD library's
// read-corrupting hook on from QX_TEST_CORRUPT_CD_READS ("FIRST,COUNT"), so
// that the program itself reads no test setting.
#include <cstdio>
#include <cstdlib>

#include "akrip/testhooks.h"

namespace {

struct HooksFromEnvironment {
    HooksFromEnvironment()
    {
        const char* value = std::getenv("QX_TEST_CORRUPT_CD_READS");
        unsigned first = 0;
        int count = 0;
        if (value && std::sscanf(value, "%u,%d", &first, &count) == 2)
            QxTestCorruptCdReads(first, count);
    }
} g_hooks;

} // namespace
