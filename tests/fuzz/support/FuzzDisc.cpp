#include "FuzzDisc.h"

#include <memory>
#include <vector>

#include "FuzzSandbox.h"
#include "akrip/akrip.h"
#include "disc.h"

namespace qxfuzz {
namespace {

// Reads `frames` frames from `lba` into a buffer of just their size.
void Read(qx::akrip::Disc& disc, std::uint32_t lba, std::uint32_t frames)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * CD_FRAME_BYTES);
    std::string error;
    QX_FUZZ_CHECK(disc.ReadFrames(lba, frames, out.data(), error) || !error.empty());
}

std::string Le(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

// Sector n holds bytes that tell which sector they come from.
std::string Sectors(unsigned count, unsigned extra, char tag)
{
    std::string out;
    for (unsigned n = 0; n < count * CD_FRAME_BYTES + extra; ++n)
        out += static_cast<char>(n / CD_FRAME_BYTES + tag);
    return out;
}

// A fmt chunk of the given format and a data chunk of `frames` CD frames'
// worth of bytes.
std::string WaveFile(int channels, int rate, int bits, unsigned frames)
{
    std::string data = Sectors(frames, 0, 'w');
    int align = channels * bits / 8;
    std::string fmt = Le(1, 2) + Le(static_cast<std::uint32_t>(channels), 2) + Le(static_cast<std::uint32_t>(rate), 4)
        + Le(static_cast<std::uint32_t>(rate * align), 4) + Le(static_cast<std::uint32_t>(align), 2)
        + Le(static_cast<std::uint32_t>(bits), 2);
    std::string body = "WAVEfmt " + Le(16, 4) + fmt + "data" + Le(static_cast<std::uint32_t>(data.size()), 4) + data;
    return "RIFF" + Le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

} // namespace

void WriteDiscFiles()
{
    WriteFile(WorkPath("disc.bin"), Sectors(10, 1000, 'a'));
    WriteFile(WorkPath("second.bin"), Sectors(4, 0, 'A'));
    WriteFile(WorkPath("cd.wav"), WaveFile(2, 44100, 16, 3));
    WriteFile(WorkPath("mono.wav"), WaveFile(1, 22050, 8, 1));
}

void ReadDisc(const std::string& image)
{
    std::string error;
    std::unique_ptr<qx::akrip::Disc> disc = qx::akrip::OpenDisc(image, error);
    if (!disc) {
        QX_FUZZ_CHECK(!error.empty());
        return;
    }
    const std::vector<qx::akrip::Track>& tracks = disc->Tracks();
    QX_FUZZ_CHECK(!tracks.empty() && tracks.front().number >= 1 && tracks.back().number <= 99);
    QX_FUZZ_CHECK(disc->LeadOut() >= tracks.back().start && disc->LeadOut() <= qx::akrip::kMaxDiscBlocks);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        QX_FUZZ_CHECK(
            i == 0 || (tracks[i].number == tracks[i - 1].number + 1 && tracks[i].start >= tracks[i - 1].start));
        // What the library's read call lets through: audio blocks before the
        // lead-out, those before the first track belonging to it.
        std::uint32_t from = i == 0 ? 0 : tracks[i].start;
        std::uint32_t to = i + 1 < tracks.size() ? tracks[i + 1].start : disc->LeadOut();
        if (!tracks[i].IsAudio() || from == to)
            continue;
        Read(*disc, from, 1);
        if (tracks[i].start > from && tracks[i].start < to)
            Read(*disc, tracks[i].start, 1);
        Read(*disc, to - 1, 1);
        if (to - from >= 4)
            Read(*disc, to - 4, 4);
    }
}

} // namespace qxfuzz
