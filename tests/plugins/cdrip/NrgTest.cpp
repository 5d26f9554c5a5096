// NRG disc images made at test time, mapped as a CD letter: the library's
// table of contents and the ripper's files against the image's own bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "AkripUnit.h"
#include "CdRipper.h"
#include "NrgImage.h"
#include "RipTrack.h"
#include "TempPrefix.h"
#include "akrip/akrip.h"

using namespace qxtest;

namespace {

// The three lengths differ, so a track delivered in place of another fails the size check as well
// as the byte comparison.
const std::vector<ImageTrack> kTracks = {{78}, {61}, {40}};

// Returns the bytes of the ripped file, or an empty string when the rip left none; the caller's
// size check then rejects that.
std::string RipToFile(int track)
{
    std::string dest = TempDir() + "/track" + std::to_string(track) + ".wav";
    // The same names are used for every layout. If a rip made no file, one left by the previous
    // layout would be read back as its result.
    std::filesystem::remove(dest);
    std::string source = "d:/Track0" + std::to_string(track) + ".cda";
    RipResult r = Rip(source, dest);
    EXPECT_EQ(r.result, 0) << source;
    return r.file.value_or(std::string());
}

// An older footer whose chunk list, at byte 0, says track-at-once (ETNF)
// and then holds a chunk longer than the list.
std::string TaoChunkPastTheList()
{
    auto be32 = [](std::uint32_t v) {
        return std::string {
            static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The 24 bytes are an empty ETNF chunk (0-7), a CUEX header claiming 0x1000 bytes of data
    // (8-15) and the footer (16-23), whose offset 0 leads back to ETNF. Only the 8 footer bytes
    // follow the CUEX header, so following its length would lead 4088 bytes beyond the file.
    return "ETNF" + be32(0) + "CUEX" + be32(0x1000) + "NERO" + be32(0);
}

} // namespace

TEST(NrgImage, TableOfContentsAndTracksAreTheImageBytes)
{
    std::string dir = MakeDir("images");
    const struct {
        const char* name;
        NrgLayout layout;
    } cases[] = {
        {"NER5, track 1's pregap stored", {NrgVersion::v2, 150, 0}},
        {"NER5, 2-second pregaps between tracks", {NrgVersion::v2, 150, 150}},
        {"NER5, no pregap stored", {NrgVersion::v2, 0, 0}},
        {"NERO, track 1's pregap stored", {NrgVersion::v1, 150, 0}},
        {"NERO, 2-second pregaps between tracks", {NrgVersion::v1, 150, 150}},
        {"NER5, sectors with sub-channel", {NrgVersion::v2, 150, 150, true}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscImage image = MakeNrg(dir, "disc" + std::to_string(++n) + ".nrg", kTracks, c.layout);
        // The letter still holds the previous layout's image here, so it is unmapped before the
        // new one takes its place.
        QxUnmapDrive('d');
        Map('d', image.path);
        {
            Unit unit('d');
            ASSERT_NE(unit.Get(), 0u);
            CdToc toc;
            ASSERT_TRUE(unit.Toc(toc)) << QxCdLastError();
            ASSERT_EQ(toc.firstTrack, 1);
            ASSERT_EQ(toc.lastTrack, 3);
            // The length is big-endian and leaves out its own two bytes: 2 bytes of first and last
            // track number plus four 8-byte entries make 34. The fourth entry is the lead-out.
            EXPECT_EQ(toc.tocLen[0] << 8 | toc.tocLen[1], 2 + 4 * 8);
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(toc.tracks[i].adrCtrl, 0x10) << "entry " << i << ": audio, ADR 1";
                EXPECT_EQ(toc.tracks[i].trackNumber, i < 3 ? i + 1 : CD_LEADOUT_TRACK);
                EXPECT_EQ(Be32(toc.tracks[i].addr), i < 3 ? image.starts[i] : image.leadOut) << "entry " << i;
            }
            // The last block is the last track's; the lead-out is no block.
            std::optional<std::string> last = unit.Read(image.leadOut - 1, 1);
            ASSERT_TRUE(last) << QxCdLastError();
            EXPECT_TRUE(*last == image.tracks[2].substr(image.tracks[2].size() - kFrame));
            // A range that crosses the lead-out fails as a whole, although its first block exists
            // and was just read alone.
            EXPECT_FALSE(unit.Read(image.leadOut - 1, 2));
            EXPECT_FALSE(unit.Read(image.leadOut, 1));
        }
        for (int t = 1; t <= 3; ++t) {
            std::string wav = RipToFile(t);
            const std::string& audio = image.tracks[static_cast<std::size_t>(t - 1)];
            // The 44 bytes are the WAV header. With 150-frame pregaps track 1 is 78 + 150 = 228
            // frames long, since track 2's pregap plays at its end. This check must stay fatal:
            // substr(44) throws on a shorter string.
            ASSERT_EQ(wav.size(), 44 + audio.size()) << "track " << t;
            EXPECT_TRUE(wav.substr(44) == audio) << "track " << t << " differs";
        }
    }
}

TEST(NrgImage, ABrokenImageHasNoTableOfContents)
{
    std::string dir = MakeDir("images");
    std::string good = ReadFile(MakeNrg(dir, "good.nrg", kTracks).path);
    std::string goodV1 = ReadFile(MakeNrg(dir, "good1.nrg", kTracks, {NrgVersion::v1}).path);
    // Overwrites the last 8 bytes in big-endian order, the lowest byte going last. It works on its
    // own copy, so the good image can be reused for the next case.
    auto withFooterOffset = [](std::string bytes, std::uint64_t offset) { // of a NER5 footer
        for (int i = 0; i < 8; ++i)
            bytes[bytes.size() - 1 - static_cast<std::size_t>(i)] = static_cast<char>(offset >> (8 * i));
        return bytes;
    };
    // The good NER5 image is 150 + 179 frames, the chunk list and a 12-byte footer, so an offset
    // of size - 12 makes the footer itself the first chunk. For the cut image, dropping the first
    // 10 frames moves the list to frame 319; the footer is adjusted to find it there, while the
    // track offsets inside the list stay as they were.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no footer", good.substr(0, good.size() - 12)},
        {"NERO footer cut", goodV1.substr(0, goodV1.size() - 2)},
        {"first chunk past the end", withFooterOffset(good, good.size() + 4096)},
        {"first chunk at the footer", withFooterOffset(good, good.size() - 12)},
        {"first chunk in the audio", withFooterOffset(good, 1000)},
        // The chunks are intact, the tracks they place lie beyond the sectors.
        {"sectors cut short", withFooterOffset(good.substr(10 * kFrame), (150 + 179 - 10) * kFrame)},
        {"an empty file", ""},
        // libcdio, which reads such images, would crash on it.
        {"track-at-once, a chunk running past the list", TaoChunkPastTheList()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QxUnmapDrive('d');
        Map('d', WriteFile(dir + "/broken.nrg", c.bytes));
        {
            Unit unit('d');
            ASSERT_NE(unit.Get(), 0u) << "a unit, though its disc cannot be read";
            CdToc toc;
            EXPECT_FALSE(unit.Toc(toc));
            EXPECT_STRNE(QxCdLastError(), "");
        }
        RipResult r = Rip("d:/Track01.cda", TempDir() + "/t.wav");
        // A letter without a drive gives -2 as well; the unit opened above shows that here it is
        // the disc that failed.
        EXPECT_EQ(r.result, -2);
        EXPECT_FALSE(r.file);
    }
}
