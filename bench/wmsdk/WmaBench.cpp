// Encoding speed, memory and stop latency of the WM ASF Writer.
//
//  1. A 10-minute 44.1 kHz stereo WAV into WMA at 64 kbps through the graph
//     the encoder plug-in builds (source -> splitter -> decoder -> WM ASF
//     Writer, no clock), against `ffmpeg -i in.wav -c:a wmav2 -b:a 64k
//     out.wma`, five pairs side by side. Target: a median ratio of at most 1.2.
//  2. Peak resident memory encoding a 60-minute and a 1-minute file, each in
//     a fresh process. Target: within 64 MiB of each other.
//  3. Stop in the middle of an encode. Target: 200 ms.
//
// Usage: wma_bench [work-folder]   (media are made there with ffmpeg; by
// default in a temporary folder that is removed afterwards)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchRow.h"
#include "ChildPeak.h"
#include "WriterGraph.h"
#include "dshow/dshow.h"
#include "wmsdk/asfwriter.h"

using Clock = std::chrono::steady_clock;

using namespace qxbench;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// Stereo 44.1 kHz, or mono 22.05 kHz to keep an hour's file small.
std::string MakeWav(const std::string& dir, int minutes, bool mono = false)
{
    std::string path = dir + "/tone" + std::to_string(minutes) + (mono ? "m-mono.wav" : "m.wav");
    if (access(path.c_str(), R_OK) != 0) {
        std::string expr = mono ? "0.4*sin(440*2*PI*t):s=22050" : "0.4*sin(440*2*PI*t)|0.3*sin(554*2*PI*t):s=44100";
        std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=" + expr
            + ":d=" + std::to_string(minutes * 60) + "\" -c:a pcm_s16le '" + path + "'";
        if (Shell(cmd) != 0) {
            std::fprintf(stderr, "could not make %s\n", path.c_str());
            std::exit(2);
        }
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--convert") {
        ComPtr<IWMProfileManager> manager;
        WMCreateProfileManager(manager.GetAddressOf());
        return Convert(argv[2], argv[3]) ? 0 : 1;
    }
    std::string dir;
    bool own = argc < 2;
    if (own) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wma_bench.XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = pattern;
    } else {
        dir = argv[1];
    }
    // A call into the runtime keeps its library (and with it the writer's
    // class) in the process, whatever the linker drops.
    {
        ComPtr<IWMProfileManager> manager;
        WMCreateProfileManager(manager.GetAddressOf());
    }

    std::string src10 = MakeWav(dir, 10);
    std::string out = dir + "/bench-out.wma";
    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        if (!Convert(src10, out)) {
            std::fprintf(stderr, "encode failed\n");
            return 1;
        }
        auto t1 = Clock::now();
        if (Shell("ffmpeg -nostdin -v error -y -i '" + src10 + "' -c:a wmav2 -b:a 64k '" + dir + "/ffmpeg-out.wma'")
            != 0)
            return 1;
        auto t2 = Clock::now();
        ours.push_back(Seconds(t0, t1));
        theirs.push_back(Seconds(t1, t2));
    }
    qxbench::Row("writer encode 10-min WAV to WMA 64k vs ffmpeg", "s", "<=1.2", ours, theirs);

    std::string src60 = MakeWav(dir, 60, true), src1 = MakeWav(dir, 1, true);
    long big = qxbench::ChildPeakKb(argv[0], src60, out), small = qxbench::ChildPeakKb(argv[0], src1, out);
    if (big <= 0 || small <= 0)
        return 1;
    std::printf("writer peak memory: 60 min %ld KiB, 1 min %ld KiB\n", big, small);
    qxbench::Row("writer peak memory, 60 min over 1 min", "KiB", "<=65536", {static_cast<double>(big - small)});

    CoInitialize(nullptr);
    {
        Encode e = Build(src60, out);
        if (!e.ok || FAILED(e.control->Run()))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto t0 = Clock::now();
        e.control->Stop();
        qxbench::Row("writer stop in the middle of an encode", "ms", "<=200", {Seconds(t0, Clock::now()) * 1000});
    }
    CoUninitialize();
    if (own)
        Shell("rm -rf '" + dir + "'");
    return 0;
}
