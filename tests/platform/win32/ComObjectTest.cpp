// ComObject: the interfaces an object answers, one identity, counts that end
// in exactly one delete, also when references come and go on many threads.
#include "win32/comobject.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win32/comptr.h"

namespace {

// These ids differ only in their last byte, so a lookup that compared less than the whole GUID
// would pick the wrong interface.
QX_DEFINE_GUID(IID_IAlpha, 0x3c0a5e11, 0x6f2b, 0x4d7e, 0x8a, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55, 0x01);
QX_DEFINE_GUID(IID_IBeta, 0x3c0a5e11, 0x6f2b, 0x4d7e, 0x8a, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55, 0x02);
QX_DEFINE_GUID(IID_IGamma, 0x3c0a5e11, 0x6f2b, 0x4d7e, 0x8a, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55, 0x03);
QX_DEFINE_GUID(IID_AlphaAlias, 0x3c0a5e11, 0x6f2b, 0x4d7e, 0x8a, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55, 0x04);
QX_DEFINE_GUID(IID_IDelta, 0x3c0a5e11, 0x6f2b, 0x4d7e, 0x8a, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55, 0x06);
QX_DEFINE_GUID(IID_Nobody, 0x3c0a5e11, 0x6f2b, 0x4d7e, 0x8a, 0x41, 0x10, 0x22, 0x33, 0x44, 0x55, 0x05);

struct IAlpha : IUnknown {
    virtual int A() = 0;

protected:
    // Protected and non-virtual, so deleting through an interface pointer does not compile;
    // Release is the way to let go. The other interfaces here do the same.
    ~IAlpha() = default;
};
struct IBeta : IUnknown {
    virtual int B() = 0;

protected:
    ~IBeta() = default;
};
struct IGamma : IUnknown {
    virtual int G() = 0;

protected:
    ~IGamma() = default;
};

struct IDelta : IUnknown {
    virtual int D() = 0;

protected:
    ~IDelta() = default;
};

// A plain int is enough: in the threaded test keep holds a reference until the threads are joined,
// so the destructor runs on the test's own thread.
int g_deleted = 0;

// Alpha under two IIDs, Beta, and Gamma only when asked for (QueryMore).
class Object : public ComObject<ComRoot, ComInterface<IAlpha, IID_IAlpha, IID_AlphaAlias>,
                   ComInterface<IBeta, IID_IBeta>, ComInterface<IGamma>> {
public:
    explicit Object(bool bGamma)
        : m_bGamma(bGamma)
    {
    }
    int A() override { return 1; }
    int B() override { return 2; }
    int G() override { return 3; }
    // Reads the count by taking a reference and returning what Release reports. The caller must
    // hold a reference, or the Release would delete the object, and the number is exact only while
    // no other thread touches the count.
    ULONG Refs()
    {
        AddRef();
        return Release();
    }

protected:
    ~Object() override { ++g_deleted; }
    // IGamma is listed without an IID, so this is how it is reached. A hit must take its own
    // reference; a refusal leaves *ppv alone, so the null the tests expect has to come from the
    // calling side.
    HRESULT QueryMore(REFIID riid, void** ppv) override
    {
        if (!m_bGamma || riid != IID_IGamma)
            return E_NOINTERFACE;
        *ppv = static_cast<IGamma*>(this);
        AddRef();
        return S_OK;
    }

private:
    bool m_bGamma;
};

// An object that already implements IUnknown, extended with one interface:
// the count stays the base's.
class Extended final : public ComObject<Object, ComInterface<IDelta, IID_IDelta>> {
public:
    // The argument goes on to Object's bGamma, so an Extended refuses IGamma.
    Extended()
        : ComObject(false)
    {
    }
    int D() override { return 4; }
};

void* Query(IUnknown* p, REFIID riid, HRESULT* phr)
{
    // Starts from a non-null value, so a failed query that forgets to clear the pointer shows up
    // as 1 instead of null.
    void* pv = reinterpret_cast<void*>(1);
    *phr = p->QueryInterface(riid, &pv);
    return pv;
}

TEST(ComObject, AnswersItsInterfacesWithOneIdentityAndCountsEachReference)
{
    g_deleted = 0;
    auto* o = new Object(true);
    // Object holds several IUnknown bases, so a direct cast would be ambiguous. The one under
    // IAlpha is the identity that the IID_IUnknown row expects.
    IUnknown* unk = static_cast<IAlpha*>(o);
    HRESULT hr = E_FAIL;
    const struct {
        const IID* iid;
        void* expected;
    } kCases[] = {
        {&IID_IUnknown, static_cast<IAlpha*>(o)},
        {&IID_IAlpha, static_cast<IAlpha*>(o)},
        {&IID_AlphaAlias, static_cast<IAlpha*>(o)},
        {&IID_IBeta, static_cast<IBeta*>(o)},
        {&IID_IGamma, static_cast<IGamma*>(o)},
    };
    for (const auto& c : kCases) {
        void* pv = Query(unk, *c.iid, &hr);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(pv, c.expected);
        // One reference from new and one from the query; the Release below brings it back to 1 for
        // the next row.
        EXPECT_EQ(o->Refs(), 2u);
        static_cast<IUnknown*>(static_cast<IAlpha*>(o))->Release();
    }
    EXPECT_EQ(Query(unk, IID_Nobody, &hr), nullptr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(unk->QueryInterface(IID_IAlpha, nullptr), E_POINTER);
    EXPECT_EQ(o->Refs(), 1u);
    EXPECT_EQ(unk->Release(), 0u);
    EXPECT_EQ(g_deleted, 1);

    auto* without = new Object(false);
    EXPECT_EQ(Query(static_cast<IBeta*>(without), IID_IGamma, &hr), nullptr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    static_cast<IBeta*>(without)->Release();
    EXPECT_EQ(g_deleted, 2);
}

TEST(ComObject, AnExtendedObjectAddsInterfacesToItsBaseAndSharesItsCount)
{
    g_deleted = 0;
    auto* e = new Extended;
    HRESULT hr = E_FAIL;
    IDelta* g = static_cast<IDelta*>(Query(static_cast<IBeta*>(e), IID_IDelta, &hr));
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(g, static_cast<IDelta*>(e));
    EXPECT_EQ(g->D(), 4);
    EXPECT_EQ(Query(g, IID_IBeta, &hr), static_cast<IBeta*>(e)); // the base's interfaces
    // Creation, g and the IBeta query hold one reference each.
    EXPECT_EQ(e->Refs(), 3u);
    static_cast<IBeta*>(e)->Release();
    EXPECT_EQ(e->Refs(), 2u);
    EXPECT_EQ(Query(g, IID_IUnknown, &hr), static_cast<IAlpha*>(e)); // the base's identity
    // The IUnknown query raised the count from 2 to 3. The releases through IDelta and IBeta then
    // give 2, 1 and 0, which shows that they share one count.
    EXPECT_EQ(g->Release(), 2u);
    EXPECT_EQ(g->Release(), 1u);
    EXPECT_EQ(static_cast<IBeta*>(e)->Release(), 0u);
    EXPECT_EQ(g_deleted, 1);
}

TEST(ComObject, ReferencesFromManyThreadsEndInOneDelete)
{
    g_deleted = 0;
    auto* o = new Object(false);
    ComPtr<IAlpha> keep;
    keep.Attach(o);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each closure owns a reference of its own. Every round adds two more, through the copy
        // and through As, and drops both at the closing brace, so the threads contend on the count
        // throughout.
        threads.emplace_back([p = keep] {
            for (int i = 0; i < 10000; ++i) {
                ComPtr<IAlpha> copy = p;
                ComPtr<IBeta> beta;
                copy.As(IID_IBeta, &beta);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Read after the joins, when keep is the sole owner; a lost update would leave another number
    // here or delete the object early.
    EXPECT_EQ(o->Refs(), 1u);
    keep = nullptr;
    EXPECT_EQ(g_deleted, 1);
}

} // namespace
