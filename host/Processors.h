// How many processors this process may run on: what its work spreads over.
#pragma once

namespace quenlix {

// The processors of this process's affinity (what `taskset` leaves it), at
// least 1.
int ProcessorCount();

} // namespace quenlix
