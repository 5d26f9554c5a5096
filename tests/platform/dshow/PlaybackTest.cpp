// Playback graphs that RenderFile builds from real media, and the clear
// failures for files that cannot be played.
#include <gtest/gtest.h>

#include "Media.h"
#include "TempPrefix.h"
#include "WavGraph.h"
#include "dshow/testhooks.h"

using namespace dstest;
using namespace qxtest;

namespace {

// Three seconds of stereo with a different tone in each channel, so swapped or mixed channels
// would change the PCM. It holds input options only; each test appends its codec and mapping
// options.
const char* kTone = "-f lavfi -i aevalsrc='0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):s=44100:d=3'";

// Gives each test an empty graph and checks afterwards that nothing it created is still alive. The
// ComScope member comes first, so COM is set up before the graph pointer exists and shut down
// after it is gone.
class Playback : public ::testing::Test {
protected:
    ComScope com;
    ComPtr<IGraphBuilder> graph;
    // Read while the fixture is constructed, before SetUp creates the graph, so the graph itself
    // is part of what must be gone at the end.
    LONG baseline = QxDshowLiveObjects();
    void SetUp() override
    {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                      reinterpret_cast<void**>(graph.GetAddressOf())),
            S_OK);
    }
    void TearDown() override
    {
        // The graph has to go before the count is compared. Pointers held by the test body are
        // locals and were released when it returned.
        graph = nullptr;
        EXPECT_EQ(QxDshowLiveObjects(), baseline);
    }
    // Filter names in the order the graph enumerates them, which the comparison in the MP3 test
    // depends on.
    std::vector<std::string> Names()
    {
        std::vector<std::string> n;
        ComPtr<IEnumFilters> e;
        graph->EnumFilters(e.GetAddressOf());
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            n.push_back(FilterName(f));
            f->Release();
        }
        return n;
    }
};

TEST_F(Playback, Mp3BuildsSourceSplitterDecoderAndAudioRenderer)
{
    std::string src = MakeMedia("tone.mp3", std::string(kTone) + " -c:a libmp3lame -b:a 128k");
    ASSERT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), S_OK);
    // The source filter bears the path it was opened with, so the expected list starts with src
    // itself.
    EXPECT_EQ(Names(), (std::vector<std::string> {src, "Media Splitter", "Audio Decoder", "Audio Renderer"}));

    ComPtr<IBaseFilter> renderer = FindFilterWith(graph.Get(), IID_IBasicAudio);
    ASSERT_TRUE(renderer);
    EXPECT_FALSE(FindFilterWith(graph.Get(), IID_IVideoWindow));
    ComPtr<IBasicAudio> audio;
    ASSERT_EQ(renderer.As(IID_IBasicAudio, &audio), S_OK);
    LONG vol = 1;
    EXPECT_EQ(audio->get_Volume(&vol), S_OK);
    // Volume is in hundredths of a decibel with 0 as full volume: -2000 is 20 dB down, and
    // anything above 0 is out of range.
    EXPECT_EQ(vol, 0);
    EXPECT_EQ(audio->put_Volume(-2000), S_OK);
    EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);

    ComPtr<IBaseFilter> decoder = Upstream(renderer.Get());
    ASSERT_TRUE(decoder);
    // The format agreed between decoder and renderer is read from the decoder's side of their
    // connection.
    ComPtr<IPin> out = FirstPin(decoder.Get(), PINDIR_OUTPUT, false);
    AM_MEDIA_TYPE mt {};
    ASSERT_EQ(out->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
    // Sixteen bytes reach to the end of wBitsPerSample, the last field read below.
    ASSERT_GE(mt.cbFormat, 16u);
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w->nChannels, 2);
    EXPECT_EQ(w->nSamplesPerSec, 44100u);
    EXPECT_EQ(w->wBitsPerSample, 16);
    // 44100 frames of 4 bytes each, two channels of two bytes, make 176400 bytes a second.
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(mt.pbFormat + 8), 44100u * 4); // nAvgBytesPerSec
    // ConnectionMediaType gave this caller its own format block to free. w points into that block
    // and must not be used after this.
    FreeMediaType(mt);

    ComPtr<IMediaSeeking> seek;
    ASSERT_EQ(graph.As(IID_IMediaSeeking, &seek), S_OK);
    LONGLONG d = 0;
    ASSERT_EQ(seek->GetDuration(&d), S_OK);
    // Times count units of 100 ns, so three seconds is 30000000. The tolerance leaves room for MP3
    // padding the sound out to whole frames.
    EXPECT_NEAR(static_cast<double>(d) / 1e7, 3.0, 0.1);
}

TEST_F(Playback, VideoFileGetsAVideoBranchWithAWindowThatNeverOpens)
{
    std::string src = MakeMedia(
        "clip.mp4", "-f lavfi -i testsrc=s=160x120:r=25:d=3 " + std::string(kTone) + " -c:v mpeg4 -c:a aac -shortest");
    ASSERT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), S_OK);
    // The four filters of the sound-only graph, plus a decoder and a renderer for the pictures.
    EXPECT_EQ(Names().size(), 6u);
    ComPtr<IBaseFilter> video = FindFilterWith(graph.Get(), IID_IVideoWindow);
    ASSERT_TRUE(video);
    ASSERT_TRUE(FindFilterWith(graph.Get(), IID_IBasicAudio));
    EXPECT_EQ(FilterName(Upstream(video.Get()).Get()), "Video Decoder");
    ComPtr<IVideoWindow> win;
    ASSERT_EQ(video.As(IID_IVideoWindow, &win), S_OK);
    LONG w = 0, h = 0, visible = 1;
    EXPECT_EQ(win->GetVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(win->get_Visible(&visible), S_OK);
    EXPECT_EQ(visible, OAFALSE);

    // Played through (without a clock) the graph ends with one EC_COMPLETE.
    ComPtr<IMediaFilter> mf;
    ASSERT_EQ(graph.As(IID_IMediaFilter, &mf), S_OK);
    // With no clock the renderers do not wait for each sample's time, so the clip runs as fast as
    // it decodes.
    ASSERT_EQ(mf->SetSyncSource(nullptr), S_OK);
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
    ASSERT_EQ(graph.As(IID_IMediaEvent, &events), S_OK);
    // Only the difference across this run matters, so the counter is read just before Run.
    LONG pictures = QxDshowTestPicturesDecoded();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
    EXPECT_EQ(QxDshowTestPicturesDecoded() - pictures, 75); // 3 s at 25 pictures a second
}

TEST_F(Playback, CoverArtIsNotAStreamToPlay)
{
    // The picture is stored as a video stream with one frame, marked attached_pic. The graph must
    // come out with the same four filters as an MP3 without a cover.
    std::string src = MakeMedia("cover.mp3",
        std::string(kTone)
            + " -f lavfi -i color=c=red:s=64x64:d=1 -map 0:a -map 1:v -frames:v 1 "
              "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic");
    ASSERT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), S_OK);
    EXPECT_EQ(Names().size(), 4u);
    EXPECT_FALSE(FindFilterWith(graph.Get(), IID_IVideoWindow));
}

TEST_F(Playback, StreamsNothingCanPlayAreLeftWithAPartialRender)
{
    std::string srt = qxtest::WriteFile(qxtest::TempDir() + "/subs.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n");
    std::string src = MakeMedia("subs.mkv", std::string(kTone) + " -i '" + srt + "' -c:a flac -c:s srt");
    // A success code: the sound is connected and playable while the subtitle stream stays
    // unconnected.
    EXPECT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    EXPECT_TRUE(FindFilterWith(graph.Get(), IID_IBasicAudio));
}

TEST_F(Playback, ADataStreamIsLeftUnconnectedToo)
{
    // The timecode option makes ffmpeg add a timecode track, a third stream beside picture and
    // sound that no filter takes.
    std::string src = MakeMedia("timecode.mov",
        "-f lavfi -i testsrc=s=64x48:r=25:d=1 " + std::string(kTone)
            + " -c:v mpeg4 -c:a aac -timecode 00:00:00:00 -shortest");
    EXPECT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    EXPECT_TRUE(FindFilterWith(graph.Get(), IID_IBasicAudio));
    EXPECT_TRUE(FindFilterWith(graph.Get(), IID_IVideoWindow));
}

TEST_F(Playback, VideoOnlyFileHasNoAudioRenderer)
{
    std::string src = MakeMedia("silent.mp4", "-f lavfi -i testsrc=s=160x120:r=25:d=1 -c:v mpeg4");
    EXPECT_EQ(graph->RenderFile(Wide(src).c_str(), nullptr), S_OK);
    EXPECT_FALSE(FindFilterWith(graph.Get(), IID_IBasicAudio));
    EXPECT_TRUE(FindFilterWith(graph.Get(), IID_IVideoWindow));
}

// One source that cannot be played and the error RenderFile must give for it. make is a plain
// function pointer, so the file is created when the test runs and not while the parameter list is
// being built; its lambdas therefore cannot capture anything.
struct BadSource {
    const char* what;
    std::string (*make)();
    HRESULT expected;
};

// Found by GoogleTest through the argument's type; without it a failure would show the struct as
// raw bytes.
void PrintTo(const BadSource& b, std::ostream* os) { *os << b.what; }

// Inherits the graph and the live object check, so each failing source is also tested for leaks.
class Unplayable : public Playback, public ::testing::WithParamInterface<BadSource> { };

TEST_P(Unplayable, FailsClearlyAndLeavesAnEmptyGraph)
{
    std::string path = GetParam().make();
    EXPECT_EQ(graph->RenderFile(Wide(path).c_str(), nullptr), GetParam().expected);
    // Filters added before the failure, such as the source, have to be taken out again.
    EXPECT_EQ(FilterCount(graph.Get()), 0);
}

// The what strings become test names, so they must be unique and hold only letters, digits and
// underscores. The subtitles_only case opens as media but has no stream that can be rendered,
// which is an error, whereas one playable stream among others gives the partial success tested
// above.
INSTANTIATE_TEST_SUITE_P(Sources, Unplayable,
    ::testing::Values(BadSource {"missing", [] { return qxtest::TempDir() + "/nothing.mp3"; },
                          HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        BadSource {"folder", [] { return qxtest::MakeDir("afolder.mp3"); }, E_ACCESSDENIED},
        BadSource {
            "empty", [] { return qxtest::WriteFile(qxtest::TempDir() + "/empty.mp3", ""); }, VFW_E_UNSUPPORTED_STREAM},
        BadSource {"subtitles_only",
            [] {
                std::string srt
                    = qxtest::WriteFile(qxtest::TempDir() + "/only.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n");
                return MakeMedia("only_subs.mkv", "-i '" + srt + "' -c:s srt");
            },
            VFW_E_CANNOT_RENDER},
        BadSource {"text", [] { return qxtest::WriteFile(qxtest::TempDir() + "/notes.wma", std::string(5000, 'x')); },
            VFW_E_UNSUPPORTED_STREAM}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
