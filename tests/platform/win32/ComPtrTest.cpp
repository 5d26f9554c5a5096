// ComPtr against a small real refcounted object that records its count.
#include "win32/comptr.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

QX_DEFINE_GUID(IID_ITestThing, 0x6b1d1b40, 0x0c1e, 0x4a8e, 0x9a, 0x31, 0x52, 0x7e, 0x11, 0x40, 0x2f, 0x01);

struct ITestThing : IUnknown {
    virtual int Value() = 0;

protected:
    ~ITestThing() = default;
};

// Counts live objects so a test can see that the last Release freed it.
int g_live = 0;

class Thing final : public ITestThing {
public:
    Thing() { ++g_live; }
    ~Thing() { --g_live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITestThing)) {
            *ppv = static_cast<ITestThing*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    int Value() override { return 42; }
    ULONG refs = 1;
};

TEST(ComPtr, CopyMoveAttachDetachKeepCountsRight)
{
    Thing* raw = new Thing; // one reference, adopted below
    {
        ComPtr<ITestThing> a;
        a.Attach(raw);
        EXPECT_EQ(raw->refs, 1u);
        ComPtr<ITestThing> b = a; // copy adds one
        EXPECT_EQ(raw->refs, 2u);
        ComPtr<ITestThing> c = std::move(b); // move hands it over
        EXPECT_EQ(raw->refs, 2u);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->Value(), 42);
        c = a; // self-equal pointers: no change
        EXPECT_EQ(raw->refs, 2u);
        a = a;
        EXPECT_EQ(raw->refs, 2u);
        c.Reset();
        EXPECT_EQ(raw->refs, 1u);
        ITestThing* out = a.Detach();
        EXPECT_FALSE(a);
        EXPECT_EQ(raw->refs, 1u);
        ComPtr<ITestThing> d;
        d.Attach(out);
    }
    EXPECT_EQ(g_live, 0);
}

TEST(ComPtr, AsAndOutParametersHandOverOneReference)
{
    ComPtr<ITestThing> thing;
    *thing.GetAddressOf() = new Thing;
    Thing* raw = static_cast<Thing*>(thing.Get());
    {
        ComPtr<IUnknown> unk;
        ASSERT_EQ(thing.As(IID_IUnknown, &unk), S_OK);
        EXPECT_EQ(raw->refs, 2u);
        // ReleaseAndGetAddressOf drops the old reference before the new one lands.
        ASSERT_EQ(thing.As(IID_IUnknown, &unk), S_OK);
        EXPECT_EQ(raw->refs, 2u);
        ComPtr<IUnknown> none;
        EXPECT_EQ(thing.As(IID_IClassFactory, &none), E_NOINTERFACE);
        EXPECT_FALSE(none);
        EXPECT_EQ(raw->refs, 2u);
    }
    EXPECT_EQ(raw->refs, 1u);
    thing = nullptr;
    EXPECT_EQ(g_live, 0);
    ComPtr<IUnknown> out;
    EXPECT_EQ(ComPtr<ITestThing>().As(IID_IUnknown, &out), E_POINTER);
}

} // namespace
