// Media made at test time with the ffmpeg command, its own decode as the
// reference, and the conversion graph the decoder plug-in builds.
#pragma once

#include <string>

#include "WavGraph.h"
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

int FilterCount(IGraphBuilder* g);
std::string FilterName(IBaseFilter* f);

} // namespace dstest
