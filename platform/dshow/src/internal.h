// Pieces shared by the layer's own filters; not part of the public headers.
#pragma once

#include <functional>
#include <vector>

#include "dshow/base.h"
#include "win32/platform.h"

namespace qxds {

// Reference counting and QueryInterface for a small object of one interface.
template<class Iface, const IID& Iid> class SingleInterface : public Iface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == Iid) {
            *ppv = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_ref.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = m_ref.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~SingleInterface() = default;

private:
    std::atomic<ULONG> m_ref {1};
    LiveCount m_live;
};

// Enumerators over snapshots. Each returns one reference.
IEnumPins* NewPinEnum(std::vector<ComPtr<IPin>> pins);
IEnumFilters* NewFilterEnum(std::vector<ComPtr<IBaseFilter>> filters);
// Enumerates a pin's GetMediaType list.
IEnumMediaTypes* NewMediaTypeEnum(BasePin* pin);

// Filters that intelligent connection may insert, in the order tried.
struct FilterFactory {
    const CLSID* clsid;
    const char16_t* name;
    BaseFilter* (*create)(); // one reference
};
const std::vector<FilterFactory>& RegisteredFilters();

// Factories of the layer's filters.
BaseFilter* NewAsyncReader();
BaseFilter* NewSplitter();
BaseFilter* NewAudioDecoder();
BaseFilter* NewVideoDecoder();
LONG PicturesDecoded();
BaseFilter* NewAudioRenderer();
BaseFilter* NewVideoRenderer();
BaseFilter* NewFileWriter();
IUnknown* NewFilterGraph();
IReferenceClock* NewSystemClock();

// Loads the WavDest library beside this one once, and registers its class
// unless a test hides it.
void EnsureWavDest();

} // namespace qxds
