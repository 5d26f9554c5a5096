// Media made at test time with the ffmpeg command, its own decode as the
// reference, and the conversion graph the decoder plug-in builds.
#pragma once

#include <string>

#include "dshow/dshow.h"

namespace dstest {

// COM for the calling thread, for the scope's life.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// Runs `ffmpeg -y <args> <dir>/<name>` once per process; returns the path.
std::string MakeMedia(const std::string& name, const std::string& args);
// ffmpeg's decode of the file's audio as 16-bit little-endian PCM.
std::string ReferencePcm(const std::string& path);
std::u16string Wide(const std::string& s);

struct Wav {
    bool ok = false;
    WORD tag = 0, channels = 0, bits = 0, blockAlign = 0;
    DWORD rate = 0, avgBytes = 0, riffSize = 0, dataSize = 0, channelMask = 0;
    std::string data;
};
Wav ParseWav(const std::string& bytes);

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

} // namespace dstest
