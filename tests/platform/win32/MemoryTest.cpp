/*
 * Checks that global memory blocks keep their exact size, start zeroed when asked, and are refused
 * once freed. Injected failures come from QxTestFailGlobalAllocs, whose count has to go back to 0
 * or later allocations would fail too.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "win32/kernel32.h"
#include "win32/testhooks.h"

namespace {

TEST(GlobalMemory, ZeroInitLockAndFree)
{
    // 61176 bytes is no multiple of 16, so a size rounded up by the allocator would show in
    // GlobalSize.
    constexpr SIZE_T kBytes = 24 + 26 * 2352; // a CD read buffer
    HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kBytes);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), kBytes);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (SIZE_T i = 0; i < kBytes; ++i)
        ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, kBytes);
    // FALSE together with NO_ERROR is success here: the block is no longer locked.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(GlobalFree(h), nullptr);

    // A freed or foreign handle is refused and given back.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    int local = 0;
    EXPECT_EQ(GlobalLock(&local), nullptr);
    EXPECT_EQ(GlobalSize(&local), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);

    HGLOBAL empty = GlobalAlloc(GHND, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);
}

TEST(GlobalMemory, FailuresAreReported)
{
    EXPECT_EQ(GlobalAlloc(GPTR, SIZE_T {1} << 62), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

    // A positive count fails that many allocations and then runs out; -1 keeps failing until it is
    // reset.
    QxTestFailGlobalAllocs(2);
    EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    HGLOBAL h = GlobalAlloc(GPTR, 16);
    EXPECT_NE(h, nullptr);
    GlobalFree(h);

    QxTestFailGlobalAllocs(-1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
    QxTestFailGlobalAllocs(0);
    h = GlobalAlloc(GPTR, 16);
    EXPECT_NE(h, nullptr);
    GlobalFree(h);
}

} // namespace
