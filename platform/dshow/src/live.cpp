/*
 * Keeps one atomic count of LiveCount objects, raised by both constructors and lowered by the
 * destructor, and exports it through QxDshowLiveObjects.
 */
#include <atomic>

#include "dshow/testhooks.h"
#include "internal.h"

namespace qx::dshow {

namespace {
std::atomic<LONG> g_live {0};
}

LiveCount::LiveCount() { g_live.fetch_add(1, std::memory_order_relaxed); }
LiveCount::LiveCount(const LiveCount&) { g_live.fetch_add(1, std::memory_order_relaxed); }
LiveCount::~LiveCount() { g_live.fetch_sub(1, std::memory_order_relaxed); }

} // namespace qx::dshow

extern "C" QX_API LONG WINAPI QxDshowLiveObjects() { return qx::dshow::g_live.load(); }
