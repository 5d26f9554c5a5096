// Pieces shared by the layer's own filters; not part of the public headers.
#pragma once

#include <functional>
#include <vector>

#include "dshow/base.h"
#include "win32/platform.h"

namespace qx::dshow {

// A small object of the layer with one interface, counted among the live objects.
template<class Iface, const IID& Iid> class SingleInterface : public ComObject<ComRoot, ComInterface<Iface, Iid>> {
protected:
    ~SingleInterface() override = default;

private:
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

} // namespace qx::dshow
