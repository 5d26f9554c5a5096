// Tag lists and headers the layer parses itself: the input is a file read
// as a WAV file's INFO list and rewritten with tags, and rewritten as an
// ASF file's header. Neither may crash, hang or leave a file that is not
// what it was unless the write succeeded.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "FuzzSandbox.h"
#include "tags/asftags.h"
#include "tags/wavinfo.h"

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = qxfuzz::WorkPath("in.wav");
    const std::string input(reinterpret_cast<const char*>(data), size);
    qxfuzz::WriteFile(path, data, size);
    std::string warning, error;
    qx::tags::TagList tags = qx::tags::ReadWavInfo(path, warning);
    for (const auto& field : tags.Fields())
        QX_FUZZ_CHECK(qx::tags::CleanText(field.second) == field.second);
    qx::tags::TagList put;
    put.Set("title", "Tïtle 日本 🎵");
    put.Set("track", "3/12");
    if (!qx::tags::WriteWavInfo(path, put, error))
        QX_FUZZ_CHECK(Read(path) == input);
    else
        QX_FUZZ_CHECK(qx::tags::ReadWavInfo(path, warning).Get("title") == "Tïtle 日本 🎵");

    qxfuzz::WriteFile(path, data, size);
    qx::tags::Picture picture;
    picture.mime = "image/png";
    picture.data = input.substr(0, 100);
    put.AddPicture(picture);
    qx::tags::WriteAsfTags(path, put, qxfuzz::WorkPath("out.wma"), error);
    QX_FUZZ_CHECK(Read(path) == input);
    return 0;
}
