// The COM runtime: initialisation per thread, the class table, task memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "win32/comptr.h"
#include "win32/ole32.h"

namespace {

QX_DEFINE_GUID(CLSID_Counter, 0x3f2a9c10, 0x51d2, 0x4c7e, 0x8b, 0x0e, 0x6a, 0x1d, 0x22, 0x90, 0x4e, 0x01);
QX_DEFINE_GUID(IID_ICounter, 0x3f2a9c11, 0x51d2, 0x4c7e, 0x8b, 0x0e, 0x6a, 0x1d, 0x22, 0x90, 0x4e, 0x01);
QX_DEFINE_GUID(CLSID_Nobody, 0x3f2a9c12, 0x51d2, 0x4c7e, 0x8b, 0x0e, 0x6a, 0x1d, 0x22, 0x90, 0x4e, 0x01);

struct ICounter : IUnknown {
    virtual int Kind() = 0;

protected:
    ~ICounter() = default;
};

// Atomic because the counters of the shared-table test are made and destroyed on several threads
// at once.
std::atomic<int> g_live {0};

// K marks which factory made an object, so Kind tells a test which registration answered.
template<int K> class Counter final : public ICounter {
public:
    Counter() { ++g_live; }
    ~Counter() { --g_live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICounter)) {
            *ppv = static_cast<ICounter*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The result is kept in a local because m_refs is gone after the delete. The decrement is
        // atomic, so just one thread sees zero.
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    int Kind() override { return K; }

private:
    // Starts at 1: the reference belongs to whoever called new.
    std::atomic<ULONG> m_refs {1};
};

// The usual factory shape: make one, hand out the asked-for interface, drop ours.
template<int K> HRESULT CreateCounter(IUnknown* outer, REFIID riid, void** ppv)
{
    // Returns without writing *ppv, yet the aggregation case below expects null, so
    // CoCreateInstance has to clear it.
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* c = new Counter<K>;
    HRESULT hr = c->QueryInterface(riid, ppv);
    // After a good query the count goes from 2 to 1 and the caller is the sole owner. After a
    // failed one it goes from 1 to 0 and the object is deleted, so nothing leaks.
    c->Release();
    return hr;
}

// Balances CoInitialize on the current thread.
struct ComScope {
    // SUCCEEDED also accepts S_FALSE, the answer when the thread was already initialised; that
    // call counts too and needs its CoUninitialize.
    ComScope() { EXPECT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    ~ComScope() { CoUninitialize(); }
};

TEST(ComRuntime, InitialisationIsCountedPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // CoInitialize already chose the apartment-threaded mode, so this asks for the same one:
    // S_FALSE, and the count is now 2.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE); // not counted
    HRESULT other = E_FAIL;
    std::thread([&] {
        other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other, S_OK); // another thread starts from zero
    // From 2 to 1. Had the refused mode change been counted, the thread would still be initialised
    // after the second CoUninitialize below and the CO_E_NOTINITIALIZED check would fail.
    CoUninitialize();
    void* p = nullptr;
    // Still initialised once: creation reaches the class table.
    EXPECT_EQ(CoCreateInstance(CLSID_Nobody, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_Nobody, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_NOTINITIALIZED);
    CoUninitialize(); // one too many is harmless
    // S_OK and not S_FALSE: the count was at zero, and the surplus call did not push it below.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(ComRuntime, CreateInstanceOverTheClassTable)
{
    ComScope com;
    ASSERT_EQ(QxRegisterClass(CLSID_Counter, CreateCounter<1>, "Counter"), S_OK);
    {
        ComPtr<ICounter> c;
        ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                      reinterpret_cast<void**>(c.GetAddressOf())),
            S_OK);
        EXPECT_EQ(c->Kind(), 1);
        EXPECT_EQ(g_live.load(), 1);
        // Exactly one reference was handed over.
        EXPECT_EQ(c->AddRef(), 2u);
        EXPECT_EQ(c->Release(), 1u);
    }
    EXPECT_EQ(g_live.load(), 0);

    struct Case {
        const char* what;
        const CLSID& clsid;
        IUnknown* outer;
        DWORD context;
        const IID& iid;
        HRESULT expected;
    };
    // Needed only as a non-null outer for the aggregation case. It counts in g_live as well, so it
    // is reset before the count is checked for zero.
    ComPtr<IUnknown> someOuter;
    someOuter.Attach(new Counter<9>);
    const Case cases[] = {
        {"unregistered class", CLSID_Nobody, nullptr, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"out of process only", CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"interface it lacks", CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, E_NOINTERFACE},
        {"aggregation refused", CLSID_Counter, someOuter.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
            CLASS_E_NOAGGREGATION},
    };
    for (const Case& c : cases) {
        // Preset to a non-null value, so each failure must be seen to clear the out pointer.
        void* p = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &p), c.expected) << c.what;
        EXPECT_EQ(p, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    someOuter.Reset();
    EXPECT_EQ(g_live.load(), 0);

    // A second registration replaces the first; unregistering removes it.
    ASSERT_EQ(QxRegisterClass(CLSID_Counter, CreateCounter<2>, "Counter again"), S_OK);
    ComPtr<ICounter> c;
    ASSERT_EQ(CoCreateInstance(
                  CLSID_Counter, nullptr, CLSCTX_INPROC, IID_ICounter, reinterpret_cast<void**>(c.GetAddressOf())),
        S_OK);
    EXPECT_EQ(c->Kind(), 2);
    // Removing the class affects later creations only; the object in c lives on until its Reset
    // below.
    ASSERT_EQ(QxUnregisterClass(CLSID_Counter), S_OK);
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC, IID_ICounter, &p), REGDB_E_CLASSNOTREG);
    c.Reset();
    EXPECT_EQ(g_live.load(), 0);
}

TEST(ComRuntime, ClassTableIsSharedByThreads)
{
    // Each thread registers, uses and removes a class of its own while
    // everyone also creates the class registered before they started.
    ASSERT_EQ(QxRegisterClass(CLSID_Counter, CreateCounter<1>, "Counter"), S_OK);
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    std::atomic<int> failures {0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Initialisation is per thread, so each worker needs its own scope. The test's own
            // thread only registers and unregisters, and does without.
            ComScope com;
            CLSID mine = CLSID_Counter;
            // Gives ids ending in 0x80 to 0x87 for the eight threads, distinct from each other and
            // from CLSID_Counter, which ends in 0x01. t is captured by value because the loop goes
            // on changing it.
            mine.Data4[7] = static_cast<BYTE>(0x80 + t);
            for (int n = 0; n < 200; ++n) {
                QxRegisterClass(mine, CreateCounter<3>, "mine");
                ComPtr<ICounter> a, b;
                // The || stops at a failed creation, so Kind is not called through a null pointer.
                if (CoCreateInstance(
                        mine, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, reinterpret_cast<void**>(a.GetAddressOf()))
                        != S_OK
                    || a->Kind() != 3)
                    ++failures;
                if (CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                        reinterpret_cast<void**>(b.GetAddressOf()))
                        != S_OK
                    || b->Kind() != 1)
                    ++failures;
                // a still holds its object here and releases it at the end of the round, so the
                // class goes before its instance.
                QxUnregisterClass(mine);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(g_live.load(), 0);
    // The table outlives the test, so the class is taken out again for whatever runs next.
    QxUnregisterClass(CLSID_Counter);
}

TEST(ComRuntime, TaskMemoryAndGuidText)
{
    char* p = static_cast<char*>(CoTaskMemAlloc(0));
    EXPECT_NE(p, nullptr); // a zero-byte block is still a block
    p = static_cast<char*>(CoTaskMemRealloc(p, 6));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "hello", 6);
    // Growing this far may move the block, so p is replaced and the text is compared to show that
    // the contents came along.
    p = static_cast<char*>(CoTaskMemRealloc(p, 1 << 20));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "hello");
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr); // frees it
    CoTaskMemFree(nullptr);
    // With a null block, realloc acts as an allocation.
    void* q = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(q, nullptr);
    CoTaskMemFree(q);

    // Two braces, 32 hex digits and four dashes make 38 characters, and the terminator makes 39.
    char text[39];
    std::memset(text, 'z', sizeof text);
    // One byte short: the call returns 0 and the 'z' fill shows that the buffer was not touched.
    // On success the returned 39 includes the terminator.
    EXPECT_EQ(QxGuidToString(IID_IClassFactory, text, 38), 0);
    EXPECT_EQ(text[0], 'z');
    EXPECT_EQ(QxGuidToString(IID_IClassFactory, text, 39), 39);
    EXPECT_STREQ(text, "{00000001-0000-0000-C000-000000000046}");
    // The letters come out in upper case, and the first two Data4 bytes, 8B and 0E, form the
    // fourth group.
    EXPECT_EQ(QxGuidToString(CLSID_Counter, text, 39), 39);
    EXPECT_STREQ(text, "{3F2A9C10-51D2-4C7E-8B0E-6A1D22904E01}");
}

} // namespace
