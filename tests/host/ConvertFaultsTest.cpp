// Conversions that must fail, and say why: the real quenlix with the real
// plug-ins beside it, on media made by ffmpeg, into full and read-only
// file systems mounted by the test.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Media.h"
#include "TempPrefix.h"

namespace fs = std::filesystem;

namespace {

const std::string kQuenlix = QX_TEST_BIN_DIR "/quenlix";

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

struct Result {
    int status;
    std::string err;
};

// Runs quenlix with the arguments (already quoted) after the environment settings env.
Result Quenlix(const std::string& args, const std::string& env = "")
{
    std::string err = qxtest::TestRoot() + "/err.txt";
    int status = qxtest::Run(env + " " + kQuenlix + " convert --quiet " + args + " > /dev/null 2> " + Quoted(err));
    return {status, qxtest::ReadFile(err)};
}

std::string Sine(const std::string& name) { return qxtest::MakeMedia(name, "-f lavfi -i sine=d=30 -ac 2 -ar 44100"); }

// A copy of a PCM WAV whose format tag names another codec over the same data.
std::string Mislabelled(const std::string& name, unsigned short tag)
{
    std::string bytes = qxtest::ReadFile(Sine("label.wav"));
    qxtest::Wav wav = qxtest::ParseWav(bytes);
    EXPECT_TRUE(wav.ok);
    bytes[wav.fmtOffset] = static_cast<char>(tag & 0xFF);
    bytes[wav.fmtOffset + 1] = static_cast<char>(tag >> 8);
    return qxtest::WriteFile(qxtest::TestRoot() + "/" + name, bytes);
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// A tmpfs of its own, unmounted at the end; skips the test where none can be mounted.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& options)
        : m_dir(qxtest::MakeDir("disk"))
    {
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m_mounted = true;
        else
            m_why = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + "; needs root)";
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    bool m_mounted = false;
    std::string m_why;
};

TEST(ConvertFaults, ASourceThatGivesNoAudioIsAFailure)
{
    // PCM data under the MP3 tag: every packet is rejected by the decoder.
    std::string wrongTag = Mislabelled("mp3tag.wav", 0x55);
    fs::copy_file(wrongTag, qxtest::TestRoot() + "/mp3tag.xyz");
    // A WAV header with no samples after it.
    std::string empty = qxtest::MakeMedia("empty.wav", "-f lavfi -i anullsrc=r=44100:cl=stereo -t 0 -c:a pcm_s16le");
    fs::copy_file(empty, qxtest::TestRoot() + "/empty.xyz");
    const struct {
        const char* pszSrc;
        const char* pszDst; // .wma: the encoder's graph; .wav: the any-format decoder
        const char* pszText;
    } rows[] = {
        {"mp3tag.wav", "out.wma", "no audio could be decoded from "},
        {"mp3tag.xyz", "out.wav", "no audio could be decoded from "},
        {"empty.wav", "out.wma", "holds no audio"},
        {"empty.xyz", "out.wav", "holds no audio"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pszSrc);
        std::string src = qxtest::TestRoot() + "/" + row.pszSrc, dst = qxtest::TestRoot() + "/" + row.pszDst;
        Result r = Quenlix(Quoted(src) + " " + Quoted(dst));
        EXPECT_EQ(r.status, 6) << r.err;
        EXPECT_NE(r.err.find(row.pszText), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(src), std::string::npos) << r.err;
        EXPECT_FALSE(qxtest::FileExists(dst));
    }
}

TEST(ConvertFaults, AFullDiskIsNamedWithStatusEight)
{
    SmallDisk disk("size=64k");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    std::string wav = Sine("sine.wav"), mp3 = qxtest::MakeMedia("sine.mp3", "-i " + Quoted(wav));
    const struct {
        std::string src;
        std::string dst;
        std::string env;
        std::string file; // what cannot be written
    } rows[] = {
        {wav, disk.Dir() + "/out.wma", "", "cannot write " + disk.Dir() + "/out.wma: No space left on device"},
        {mp3, disk.Dir() + "/out.wav", "", "cannot write " + disk.Dir() + "/out.wav: No space left on device"},
        // The temporary WAV between the two steps fills the temporary folder.
        {mp3, qxtest::TestRoot() + "/out.wma", "TMPDIR=" + Quoted(disk.Dir()),
            "cannot write the temporary file " + disk.Dir() + "/zuvo"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dst + " " + row.env);
        Result r = Quenlix(Quoted(row.src) + " " + Quoted(row.dst), row.env);
        EXPECT_EQ(r.status, 8) << r.err;
        EXPECT_NE(r.err.find(row.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("(the file system at " + disk.Dir() + " is full)"), std::string::npos) << r.err;
        EXPECT_FALSE(qxtest::FileExists(row.dst));
        EXPECT_EQ(Entries(disk.Dir()), std::vector<std::string> {});
    }
}

// A disk that fills up halfway through a batch: what was converted stays
// whole, the conversion that hit the full disk leaves nothing, and every
// file not converted is named.
TEST(ConvertFaults, ABatchOntoADiskThatFillsUpKeepsWhatWasDone)
{
    SmallDisk disk("size=640k");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    std::string wav = qxtest::MakeMedia("one.wav", "-f lavfi -i sine=d=1 -ac 2 -ar 44100");
    std::string args = "--to wav -j 1 --no-tags -o " + Quoted(disk.Dir());
    std::vector<std::string> names;
    for (int i = 1; i <= 6; ++i) {
        names.push_back("s" + std::to_string(i));
        args += " " + Quoted(qxtest::MakeMedia(names.back() + ".mp3", "-i " + Quoted(wav)));
    }
    Result r = Quenlix(args);
    EXPECT_EQ(r.status, 9) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    int nConverted = 0;
    for (const std::string& name : names) {
        std::string out = disk.Dir() + "/" + name + ".wav";
        if (qxtest::FileExists(out)) {
            ++nConverted;
            EXPECT_GE(fs::file_size(out), 44u + 4 * 44100u) << out; // a second of 16-bit stereo, whole
        } else {
            EXPECT_NE(r.err.find("not converted: " + qxtest::TestRoot() + "/" + name + ".mp3"), std::string::npos)
                << r.err;
        }
    }
    EXPECT_GE(nConverted, 1);
    EXPECT_LT(nConverted, 6);
    for (const std::string& e : Entries(disk.Dir()))
        EXPECT_EQ(e.find(".quenlix-"), std::string::npos) << e;
}

TEST(ConvertFaults, AnUnusableTemporaryFolderIsNamedWithTheReason)
{
    std::string mp3 = qxtest::MakeMedia("short.mp3", "-f lavfi -i sine=d=1");
    std::string file = qxtest::WriteFile(qxtest::TestRoot() + "/plain", "x");
    struct Row {
        std::string folder;
        std::string reason;
    };
    std::vector<Row> rows = {
        {qxtest::TestRoot() + "/missing", "No such file or directory"},
        {file, "Not a directory"},
    };
    SmallDisk readOnly("ro");
    if (readOnly.Mounted())
        rows.push_back({readOnly.Dir(), "Read-only file system"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        std::string dst = qxtest::TestRoot() + "/short.wma";
        Result r = Quenlix(Quoted(mp3) + " " + Quoted(dst), "TMPDIR=" + Quoted(row.folder));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(
            r.err.find("the temporary folder " + row.folder + "/ cannot be used: " + row.reason), std::string::npos)
            << r.err;
        EXPECT_FALSE(qxtest::FileExists(dst));
    }
    if (!readOnly.Mounted())
        GTEST_SKIP() << "the read-only case: " << readOnly.Why();
}

} // namespace
