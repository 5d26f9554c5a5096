// The graph a conversion to WAV uses, built the way the decoder plug-in
// builds it; shared by the tests and the benchmark.
#pragma once

#include <string>

#include "dshow/dshow.h"

namespace dstest {

// The graph a conversion to WAV uses: RenderFile, the audio renderer swapped
// for WavDest + File Writer, the video branch cut, no clock.
struct Conversion {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    HRESULT hr = E_FAIL; // the first failing building step, else S_OK
};
Conversion BuildWavGraph(const std::string& src, const std::string& dst);
// Runs until the end of the stream; returns the final event code (EC_COMPLETE,
// EC_ERRORABORT, ...) or 0 when none came within `seconds`.
LONG RunToEnd(Conversion& c, int seconds = 120);

// Small graph helpers in the way the plug-ins use the graph.
ComPtr<IBaseFilter> FindFilterWith(IGraphBuilder* g, REFIID iid);
ComPtr<IPin> FirstPin(IBaseFilter* f, PIN_DIRECTION dir, bool freeOnly);
ComPtr<IBaseFilter> Upstream(IBaseFilter* f);
int FilterCount(IGraphBuilder* g);
std::string FilterName(IBaseFilter* f);
std::u16string Wide(const std::string& s);

// COM for the calling thread, for the scope's life.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};
} // namespace dstest
