/*
 * Shells out to ffmpeg to make media, and reads back what the tests compare: PCM bytes, WAV header
 * fields, filter counts and filter names. A path from MakeMedia can go to ReferencePcm, whose
 * bytes are then held against the data ParseWav takes out of a converted file. What lasts between
 * calls is MakeMedia's map of finished files and the folder they live in.
 */
#include "Media.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "TempPrefix.h"

namespace dstest {

std::string MakeMedia(const std::string& name, const std::string& args)
{
    // Keyed by name alone: a second call with a known name gets the first file back whatever its
    // args, so different content needs a different name.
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

std::string ReferencePcm(const std::string& path)
{
    std::string out = path + ".ref.s16";
    std::string cmd = "ffmpeg -nostdin -v error -y -i '" + path + "' -vn -f s16le -acodec pcm_s16le '" + out + "'";
    EXPECT_EQ(qxtest::Run(cmd), 0) << cmd;
    return qxtest::ReadFile(out);
}

std::u16string Wide(const std::string& s) { return qx::dshow::Utf8ToUtf16(s); }

namespace {
uint32_t Le32(const std::string& b, size_t at)
{
    // Goes from the top byte down: 44 AC 00 00 gives 0xAC44, which is 44100.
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
            // The length field may promise more than the buffer holds, so the copy stops at the
            // bytes present while dataSize keeps the field as written.
            w.data = b.substr(body, std::min<size_t>(len, b.size() - body));
            // A data chunk with no fmt chunk before it leaves ok false.
            w.ok = fmt;
            return w;
        }
        // Chunks start at even offsets, so a length of 101 moves on by 102.
        at = body + len + (len & 1);
    }
    return w;
}

int FilterCount(IGraphBuilder* g)
{
    ComPtr<IEnumFilters> e;
    g->EnumFilters(e.GetAddressOf());
    int n = 0;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        // Next hands over a reference with each filter.
        f->Release();
        ++n;
    }
    return n;
}

std::string FilterName(IBaseFilter* f)
{
    FILTER_INFO info {};
    f->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph; kept, it would hold the graph alive and upset
    // the live object counts.
    if (info.pGraph)
        info.pGraph->Release();
    return qx::dshow::Utf16ToUtf8(info.achName);
}

} // namespace dstest
