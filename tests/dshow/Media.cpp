/*
 * Prepares media and reference audio with ffmpeg, reads WAV bytes back into fields, and builds and
 * runs a DirectShow graph that converts a file to WAV. BuildWavGraph lets the graph render the
 * source normally, then uses the small filter and pin helpers to find the audio renderer, replace
 * it and cut off the video. Its result goes to RunToEnd, which needs a graph whose hr reports
 * success. COM must be initialised on the calling thread before a graph is built and until its
 * pointers are released.
 */
#include "Media.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "TempPrefix.h"

namespace dstest {

// The name alone is the key: a second call with the same name returns the first file, even if its
// arguments differ. Give each variant its own name.
std::string MakeMedia(const std::string& name, const std::string& args)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    static const std::string dir = qxtest::MakeDir("media");
    std::string path = dir + "/" + name;
    std::string cmd = "ffmpeg -nostdin -v error -y " + args + " '" + path + "'";
    EXPECT_EQ(qxtest::Run(cmd), 0) << cmd;
    made[name] = path;
    return path;
}

// The output is raw samples without a header, so it can be compared directly with Wav::data.
// Unlike MakeMedia, this decodes again on each call.
std::string ReferencePcm(const std::string& path)
{
    std::string out = path + ".ref.s16";
    std::string cmd = "ffmpeg -nostdin -v error -y -i '" + path + "' -vn -f s16le -acodec pcm_s16le '" + out + "'";
    EXPECT_EQ(qxtest::Run(cmd), 0) << cmd;
    return qxtest::ReadFile(out);
}

std::u16string Wide(const std::string& s) { return qxds::Utf8ToUtf16(s); }

namespace {
// Builds the value from the highest byte down, whatever the machine's byte order: 10 27 00 00
// gives 0x2710, or 10000. The cast keeps bytes above 0x7F from being sign-extended.
uint32_t Le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}
uint16_t Le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
} // namespace

Wav ParseWav(const std::string& b)
{
    Wav w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return w;
    w.riffSize = Le32(b, 4);
    size_t at = 12;
    bool fmt = false;
    while (at + 8 <= b.size()) {
        std::string id = b.substr(at, 4);
        uint32_t len = Le32(b, at + 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            w.tag = Le16(b, body);
            w.channels = Le16(b, body + 2);
            w.rate = Le32(b, body + 4);
            w.avgBytes = Le32(b, body + 8);
            w.blockAlign = Le16(b, body + 12);
            w.bits = Le16(b, body + 14);
            if (w.tag == WAVE_FORMAT_EXTENSIBLE && len >= 40)
                w.channelMask = Le32(b, body + 20);
            fmt = true;
        } else if (id == "data") {
            w.dataSize = len;
            // A cut file yields fewer bytes here than dataSize announces, so both can be checked.
            // The result is ok only if a format chunk came before the data.
            w.data = b.substr(body, std::min<size_t>(len, b.size() - body));
            w.ok = fmt;
            return w;
        }
        // RIFF chunks are padded to an even length that the size field leaves out: a body at 20
        // with length 5 puts the next chunk at 26.
        at = body + len + (len & 1);
    }
    return w;
}

ComPtr<IBaseFilter> FindFilterWith(IGraphBuilder* g, REFIID iid)
{
    ComPtr<IEnumFilters> e;
    ComPtr<IBaseFilter> found;
    if (FAILED(g->EnumFilters(e.GetAddressOf())))
        return found;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        ComPtr<IBaseFilter> hold;
        // Next hands over a reference. Attach takes it without adding another, so filters that are
        // not chosen are released at the end of each pass.
        hold.Attach(f);
        ComPtr<IUnknown> itf;
        if (!found && SUCCEEDED(f->QueryInterface(iid, reinterpret_cast<void**>(itf.GetAddressOf()))))
            found = hold;
    }
    return found;
}

ComPtr<IPin> FirstPin(IBaseFilter* f, PIN_DIRECTION dir, bool freeOnly)
{
    ComPtr<IEnumPins> e;
    ComPtr<IPin> found;
    if (FAILED(f->EnumPins(e.GetAddressOf())))
        return found;
    IPin* p = nullptr;
    while (!found && e->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin;
        pin.Attach(p);
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        ComPtr<IPin> peer;
        bool connected = SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf()));
        if (d == dir && (!freeOnly || !connected))
            found = pin;
    }
    return found;
}

ComPtr<IBaseFilter> Upstream(IBaseFilter* f)
{
    ComPtr<IBaseFilter> up;
    ComPtr<IPin> in = FirstPin(f, PINDIR_INPUT, false);
    ComPtr<IPin> peer;
    if (in && SUCCEEDED(in->ConnectedTo(peer.GetAddressOf()))) {
        PIN_INFO info {};
        // QueryPinInfo returns the filter with a reference added, which Attach takes over for the
        // caller.
        if (SUCCEEDED(peer->QueryPinInfo(&info)))
            up.Attach(info.pFilter);
    }
    return up;
}

int FilterCount(IGraphBuilder* g)
{
    ComPtr<IEnumFilters> e;
    g->EnumFilters(e.GetAddressOf());
    int n = 0;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        f->Release();
        ++n;
    }
    return n;
}

std::string FilterName(IBaseFilter* f)
{
    FILTER_INFO info {};
    f->QueryFilterInfo(&info);
    if (info.pGraph)
        info.pGraph->Release();
    return qxds::Utf16ToUtf8(info.achName);
}

namespace {
// Cuts every connection below `f`, deepest filters first.
void RemoveBelow(IGraphBuilder* g, IBaseFilter* f)
{
    ComPtr<IEnumPins> e;
    if (FAILED(f->EnumPins(e.GetAddressOf())))
        return;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        ComPtr<IPin> pin;
        pin.Attach(p);
        ComPtr<IPin> peer;
        PIN_INFO info {};
        if (SUCCEEDED(pin->ConnectedTo(peer.GetAddressOf())) && SUCCEEDED(peer->QueryPinInfo(&info))) {
            ComPtr<IBaseFilter> down;
            down.Attach(info.pFilter);
            // Only a peer that is an input lies downstream. Without this test the recursion would
            // climb through the input pin of `f` towards the source.
            if (info.dir == PINDIR_INPUT) {
                RemoveBelow(g, down.Get());
                // Disconnect breaks one side only, so it is called for both pins. `f` itself stays
                // in the graph.
                g->Disconnect(peer.Get());
                g->Disconnect(pin.Get());
                g->RemoveFilter(down.Get());
            }
        }
    }
}
} // namespace

Conversion BuildWavGraph(const std::string& src, const std::string& dst)
{
    Conversion c;
    // Keeps the first failure and tells whether this step succeeded. It records nothing while c.hr
    // is already a failure, hence the reset from the initial E_FAIL to S_OK below.
    auto step = [&c](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(c.hr))
            c.hr = hr;
        return SUCCEEDED(hr);
    };
    c.hr = S_OK;
    if (!step(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
            reinterpret_cast<void**>(c.graph.GetAddressOf()))))
        return c;
    if (!step(c.graph.As(IID_IMediaControl, &c.control)) || !step(c.graph.As(IID_IMediaEvent, &c.events)))
        return c;
    if (!step(c.graph->RenderFile(Wide(src).c_str(), nullptr)))
        return c;
    ComPtr<IBaseFilter> wav, writer;
    if (!step(CoCreateInstance(CLSID_WavDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(wav.GetAddressOf())))
        || !step(c.graph->AddFilter(wav.Get(), nullptr)))
        return c;
    if (!step(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
            reinterpret_cast<void**>(writer.GetAddressOf())))
        || !step(c.graph->AddFilter(writer.Get(), nullptr)))
        return c;
    ComPtr<IFileSinkFilter> sink;
    if (!step(writer.As(IID_IFileSinkFilter, &sink)) || !step(sink->SetFileName(Wide(dst).c_str(), nullptr)))
        return c;
    ComPtr<IBaseFilter> renderer = FindFilterWith(c.graph.Get(), IID_IBasicAudio);
    if (!renderer)
        return step(E_FAIL), c;
    // The decoder must be found before the renderer is removed, because removal breaks the
    // connection that leads to it. It also frees the output pin searched for next.
    ComPtr<IBaseFilter> decoder = Upstream(renderer.Get());
    if (!decoder)
        return step(E_FAIL), c;
    c.graph->RemoveFilter(renderer.Get());
    ComPtr<IPin> out = FirstPin(decoder.Get(), PINDIR_OUTPUT, true);
    if (!out || !step(c.graph->Render(out.Get())))
        return c;
    if (ComPtr<IBaseFilter> video = FindFilterWith(c.graph.Get(), IID_IVideoWindow)) {
        ComPtr<IBaseFilter> up = Upstream(video.Get());
        if (!up)
            return step(E_FAIL), c;
        RemoveBelow(c.graph.Get(), up.Get());
    }
    // Without a reference clock, samples are not held back to their presentation times, and the
    // conversion runs as fast as the filters can work.
    ComPtr<IMediaFilter> mf;
    if (step(c.graph.As(IID_IMediaFilter, &mf)))
        step(mf->SetSyncSource(nullptr));
    return c;
}

LONG RunToEnd(Conversion& c, int seconds)
{
    if (FAILED(c.control->Run()))
        return -1;
    OAEVENT h = 0;
    c.events->GetEventHandle(&h);
    // Each pass waits at most one second, and events other than the three final ones only end that
    // pass early. The queue is emptied every time, and each event's parameters are freed before
    // its code is judged.
    for (int pass = 0; pass < seconds; ++pass) {
        WaitForSingleObject(reinterpret_cast<HANDLE>(h), 1000);
        LONG code;
        LONG_PTR p1, p2;
        while (SUCCEEDED(c.events->GetEvent(&code, &p1, &p2, 0))) {
            c.events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
                // The graph does not stop by itself when EC_COMPLETE arrives.
                c.control->Stop();
                return code;
            }
        }
    }
    c.control->Stop();
    return 0;
}

} // namespace dstest
