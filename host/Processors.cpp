/*
 * Counts the CPUs in the calling thread's affinity mask; should that fail, the online count
 * serves, else 1.
 */
#include "Processors.h"

#include <sched.h>
#include <unistd.h>

namespace quenlix {

int ProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

} // namespace quenlix
