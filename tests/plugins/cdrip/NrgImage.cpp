#include "NrgImage.h"

#include <stdexcept>

#include "TempPrefix.h"

namespace qxtest {
namespace {

// Every number of the chunk list is big-endian.
void PutBe(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>(value >> (8 * i));
}

char Bcd(std::uint32_t v) { return static_cast<char>(v / 10 << 4 | v % 10); }

void Chunk(std::string& out, const char* id, const std::string& body)
{
    out += id;
    PutBe(out, body.size(), 4);
    out += body;
}

// One entry of the cue chunk: audio, ADR 1. The newer layout gives the
// logical block (signed), the older one the disc position in BCD.
void CueEntry(std::string& out, NrgVersion version, std::uint8_t track, std::uint8_t index, std::int32_t lba)
{
    out += '\x01';
    out += track == 0xAA ? '\xAA' : Bcd(track);
    out += Bcd(index);
    out += '\0';
    if (version == NrgVersion::v2) {
        PutBe(out, static_cast<std::uint32_t>(lba), 4);
    } else {
        std::uint32_t at = static_cast<std::uint32_t>(lba + 150);
        out += '\0';
        out += Bcd(at / 4500);
        out += Bcd(at / 75 % 60);
        out += Bcd(at % 75);
    }
}

// The frames as the file stores them: with the sub-channel, 96 bytes that
// must never reach the audio after every 2352.
std::string Sectors(const std::string& frames, bool subChannel)
{
    if (!subChannel)
        return frames;
    std::string out;
    for (std::size_t at = 0; at < frames.size(); at += kFrame)
        out += frames.substr(at, kFrame) + std::string(96, '\x5A');
    return out;
}

} // namespace

DiscImage MakeNrg(
    const std::string& dir, const std::string& name, const std::vector<ImageTrack>& tracks, const NrgLayout& layout)
{
    if (tracks.empty() || tracks.size() > 99)
        throw std::logic_error("an NRG image of the tests holds 1 to 99 tracks");
    const bool v2 = layout.version == NrgVersion::v2;
    const int offsetBytes = v2 ? 8 : 4;
    DiscImage image;
    image.path = dir + "/" + name;
    image.files.push_back(image.path);

    // The sectors: track 1's stored pregap, then every track's pregap and
    // body in turn. Each file offset is noted for the DAO chunk.
    const std::uint32_t sector = layout.subChannel ? 2448 : kFrame;
    std::string raw = Sectors(AudioFrames(200, layout.leadGap), layout.subChannel);
    struct Offsets {
        std::uint64_t index0, index1, end;
    };
    std::vector<Offsets> offsets;
    std::string cue;
    CueEntry(cue, layout.version, 0, 0, -150); // the lead-in
    std::int32_t lba = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].data)
            throw std::logic_error("the NRG images of the tests hold audio only");
        std::uint32_t pregap = i == 0 ? layout.leadGap : layout.gap;
        auto number = static_cast<std::uint8_t>(i + 1);
        // A pregap's sectors lie before the INDEX 01 of their track.
        Offsets o {};
        o.index0 = i == 0 ? 0 : raw.size();
        if (i > 0) {
            std::string gap = AudioFrames(100 + number, pregap);
            image.tracks.back() += gap;
            raw += Sectors(gap, layout.subChannel);
            lba += static_cast<std::int32_t>(pregap);
        }
        CueEntry(cue, layout.version, number, 0, lba - static_cast<std::int32_t>(i == 0 ? 150 : pregap));
        CueEntry(cue, layout.version, number, 1, lba);
        image.starts.push_back(static_cast<std::uint32_t>(lba));
        image.tracks.push_back(AudioFrames(number, tracks[i].frames));
        o.index1 = raw.size();
        raw += Sectors(image.tracks.back(), layout.subChannel);
        o.end = raw.size();
        offsets.push_back(o);
        lba += static_cast<std::int32_t>(tracks[i].frames);
    }
    image.leadOut = static_cast<std::uint32_t>(lba);
    CueEntry(cue, layout.version, 0xAA, 1, lba);
    std::string dao;
    std::size_t daoSize = 22 + offsets.size() * (18 + 3 * static_cast<std::size_t>(offsetBytes));
    PutBe(dao, daoSize, 4);
    dao += std::string(13, '\0'); // catalogue number
    dao += std::string(3, '\0'); // padding, table-of-contents type
    dao += '\x01';
    dao += static_cast<char>(tracks.size());
    for (const Offsets& o : offsets) {
        dao += std::string(12, '\0'); // ISRC
        PutBe(dao, sector, 2);
        dao += std::string(layout.subChannel ? "\x10\x00\x00\x01" : "\x07\x00\x00\x01", 4); // audio
        PutBe(dao, o.index0, offsetBytes);
        PutBe(dao, o.index1, offsetBytes);
        PutBe(dao, o.end, offsetBytes);
    }

    std::string sinf;
    PutBe(sinf, tracks.size(), 4);

    std::uint64_t first = raw.size();
    Chunk(raw, v2 ? "CUEX" : "CUES", cue);
    Chunk(raw, v2 ? "DAOX" : "DAOI", dao);
    Chunk(raw, "SINF", sinf);
    Chunk(raw, "END!", "");
    raw += v2 ? "NER5" : "NERO";
    PutBe(raw, first, offsetBytes);
    WriteFile(image.path, raw);
    return image;
}

} // namespace qxtest
