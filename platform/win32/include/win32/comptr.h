// ComPtr: the owning holder for one reference to a refcounted interface.
//
// A ComPtr owns exactly one reference to what it holds and releases it when
// it is reset or destroyed. Copying adds a reference; moving hands the one
// reference over. Not synchronised: one ComPtr belongs to one thread at a
// time, although the object it points to may be shared.
#pragma once

#include <cstddef>
#include <utility>

#include "win32/ole32.h"

template<class T> class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept { }
    // Takes a new reference to p (AddRef); use Attach to adopt one.
    ComPtr(T* p) noexcept
        : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept
        : ComPtr(other.m_p)
    {
    }
    ComPtr(ComPtr&& other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {
    }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) noexcept
    {
        if (this != &other && m_p != other.m_p)
            ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other)
            ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Adopts a reference the caller already owns (no AddRef).
    void Attach(T* p) noexcept
    {
        Reset();
        m_p = p;
    }
    // Hands the reference to the caller, who must release it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    // For out-parameters that hand over one reference; the holder must be empty.
    T** GetAddressOf() noexcept { return &m_p; }
    // Releases what is held first, then gives the address for an out-parameter.
    T** ReleaseAndGetAddressOf() noexcept
    {
        Reset();
        return &m_p;
    }
    // Releases the held reference (if any).
    void Reset() noexcept
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    // QueryInterface for riid; *out receives its own reference on success.
    template<class U> HRESULT As(REFIID riid, ComPtr<U>* out) const noexcept
    {
        if (!out)
            return E_POINTER;
        if (!m_p) {
            out->Reset();
            return E_POINTER;
        }
        return m_p->QueryInterface(riid, reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};
