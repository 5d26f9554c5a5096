// ComObject: reference counting and QueryInterface, written once for every
// object of the layer.
//
// An object derives from ComObject<Base, ComInterface<IFoo, IID_IFoo, ...>, ...>.
// Each ComInterface names an interface the object implements and the IIDs it
// answers to (a private identity IID of the layer's own may be among them;
// with none, the object answers for it in QueryMore). IID_IUnknown answers
// with the first interface, so the object's identity is one pointer.
//
// With Base = ComRoot the object counts its own references: AddRef and
// Release are atomic and may come from any thread; the Release that drops
// the last reference deletes the object on that thread, through its virtual
// destructor. An object starts with one reference, which its factory hands
// to the caller. Interfaces beyond the list come from QueryMore, which is
// called with *ppv null and adds the reference itself.
//
// With any other Base (a class that already implements IUnknown, such as a
// filter or a pin of the filter-graph framework), ComObject adds the listed
// interfaces to what Base answers, and the count stays Base's.
#pragma once

#include <atomic>
#include <tuple>
#include <type_traits>

#include "win32/ole32.h"

template<class I, const IID&... Iids> struct ComInterface {
    using Type = I;
    static bool Answers(REFIID riid) { return ((riid == Iids) || ...); }
};

// The Base of an object that counts its own references.
class ComRoot {
protected:
    ComRoot() = default;
    virtual ~ComRoot() = default;
    // Interfaces beyond the listed ones; *ppv is null on entry.
    virtual HRESULT QueryMore(REFIID, void**) { return E_NOINTERFACE; }

    std::atomic<ULONG> m_comRef {1};
};

template<class Base, class... Entries> class ComObject : public Entries::Type..., public Base {
    static constexpr bool kOwnCount = std::is_same_v<Base, ComRoot>;
    static_assert(sizeof...(Entries) > 0, "an object implements at least one interface");
    using First = typename std::tuple_element_t<0, std::tuple<Entries...>>::Type;

public:
    using Base::Base;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if constexpr (!kOwnCount) {
            HRESULT hr = Base::QueryInterface(riid, ppv);
            if (hr != E_NOINTERFACE)
                return hr;
        }
        *ppv = nullptr;
        if (kOwnCount && riid == IID_IUnknown)
            *ppv = static_cast<First*>(this);
        else
            static_cast<void>((Find<Entries>(riid, ppv) || ...));
        if (*ppv) {
            AddRef();
            return S_OK;
        }
        if constexpr (kOwnCount)
            return this->QueryMore(riid, ppv);
        else
            return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override
    {
        if constexpr (kOwnCount)
            return this->m_comRef.fetch_add(1, std::memory_order_relaxed) + 1;
        else
            return Base::AddRef();
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        if constexpr (kOwnCount) {
            // acq_rel: the deleting thread sees every other thread's writes.
            ULONG n = this->m_comRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (n == 0)
                delete this;
            return n;
        } else {
            return Base::Release();
        }
    }

protected:
    ~ComObject() override = default;

private:
    template<class E> bool Find(REFIID riid, void** ppv)
    {
        if (!E::Answers(riid))
            return false;
        *ppv = static_cast<typename E::Type*>(this);
        return true;
    }
};
