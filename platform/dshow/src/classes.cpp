// The layer's classes in the process's class table, the list that
// intelligent connection draws on, and the WavDest library, which is loaded
// from the folder of this library when a graph is first created.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "dshow/testhooks.h"
#include "ffmpeg/support.h"
#include "internal.h"

namespace qx::dshow {

namespace {

template<IUnknown* (*Make)()> HRESULT Factory(IUnknown* outer, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ComPtr<IUnknown> obj;
    obj.Attach(Make());
    if (!obj)
        return E_OUTOFMEMORY;
    return obj->QueryInterface(riid, ppv);
}

template<BaseFilter* (*Make)()> IUnknown* AsUnknown() { return static_cast<IBaseFilter*>(Make()); }

IUnknown* MakeGraph()
{
    EnsureWavDest();
    return NewFilterGraph();
}

// A graph needs FFmpeg for nearly every source, so it loads the back end
// first and fails with the loader's reason instead of at the first file.
HRESULT GraphFactory(IUnknown* outer, REFIID riid, void** ppv)
{
    if (ppv)
        *ppv = nullptr;
    if (HRESULT hr = qx::av::LoadBackEnd(); FAILED(hr))
        return hr;
    return Factory<MakeGraph>(outer, riid, ppv);
}

struct Registration {
    Registration()
    {
        QxRegisterClass(CLSID_FilterGraph, GraphFactory, "Filter Graph");
        QxRegisterClass(CLSID_AsyncReader, Factory<AsUnknown<NewAsyncReader>>, "File Source (Async.)");
        QxRegisterClass(CLSID_FileWriter, Factory<AsUnknown<NewFileWriter>>, "File writer");
        QxRegisterClass(CLSID_QxMediaSplitter, Factory<AsUnknown<NewSplitter>>, "Media Splitter");
        QxRegisterClass(CLSID_QxAudioDecoder, Factory<AsUnknown<NewAudioDecoder>>, "Audio Decoder");
        QxRegisterClass(CLSID_QxVideoDecoder, Factory<AsUnknown<NewVideoDecoder>>, "Video Decoder");
        QxRegisterClass(CLSID_QxAudioRenderer, Factory<AsUnknown<NewAudioRenderer>>, "Audio Renderer");
        QxRegisterClass(CLSID_QxVideoRenderer, Factory<AsUnknown<NewVideoRenderer>>, "Video Renderer");
    }
};
// The library is never unloaded (linked with -z nodelete), so the class
// table's factory pointers stay valid for the life of the process.
Registration g_registration;

std::mutex g_wavLock;
bool g_wavTried = false;
bool g_wavHidden = false;
HRESULT (*g_wavRegister)() = nullptr;

void LoadWavDestLocked()
{
    if (g_wavTried)
        return;
    g_wavTried = true;
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&EnsureWavDest), &info) || !info.dli_fname)
        return;
    std::string path = info.dli_fname;
    auto slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/libqx_wavdest.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib)
        return;
    g_wavRegister = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "QxWavDestRegister"));
}

} // namespace

void EnsureWavDest()
{
    std::lock_guard lock(g_wavLock);
    if (g_wavHidden)
        return;
    bool first = !g_wavTried;
    LoadWavDestLocked();
    if (first && g_wavRegister)
        g_wavRegister();
}

const std::vector<FilterFactory>& RegisteredFilters()
{
    static const std::vector<FilterFactory> list = {
        {&CLSID_QxMediaSplitter, u"Media Splitter", NewSplitter},
        {&CLSID_QxAudioDecoder, u"Audio Decoder", NewAudioDecoder},
        {&CLSID_QxVideoDecoder, u"Video Decoder", NewVideoDecoder},
        {&CLSID_QxAudioRenderer, u"Audio Renderer", NewAudioRenderer},
        {&CLSID_QxVideoRenderer, u"Video Renderer", NewVideoRenderer},
    };
    return list;
}

} // namespace qx::dshow

extern "C" QX_API void WINAPI QxDshowTestHideWavDest(BOOL hide)
{
    std::lock_guard lock(qx::dshow::g_wavLock);
    qx::dshow::g_wavHidden = hide != FALSE;
    if (qx::dshow::g_wavHidden) {
        QxUnregisterClass(CLSID_WavDest);
        return;
    }
    qx::dshow::LoadWavDestLocked();
    if (qx::dshow::g_wavRegister)
        qx::dshow::g_wavRegister();
}
