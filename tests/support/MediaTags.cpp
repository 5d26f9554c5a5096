/*
 * Supplies one set of tags and a list of formats to write them into, and reads tags and embedded
 * pictures back through ffprobe. Both readers capture the command's text and cut it into lines by
 * hand. Names are brought to lower case so that tags from different containers can be compared
 * under one key.
 */
#include "MediaTags.h"

#include "TempPrefix.h"

namespace qxtest {

// The text goes through the shell, hence the inner quotes. The title mixes two-, three- and
// four-byte UTF-8 characters.
const char kTagArgs[] = "-metadata title='Tïtle 日本 🎵' -metadata artist=Artist -metadata album=Album "
                        "-metadata album_artist='Album Artist' -metadata track=3/12 -metadata date=1999 "
                        "-metadata genre=Jazz -metadata comment=Comment";

// Each pair is a file name, whose extension picks the container, and the codec options. MP3
// appears twice for the two ID3v2 versions.
const std::vector<TaggedFormat> kTaggedSources = {
    {"id3v23.mp3", "-c:a libmp3lame -id3v2_version 3"},
    {"id3v24.mp3", "-c:a libmp3lame -id3v2_version 4"},
    {"vorbis.flac", "-c:a flac"},
    {"vorbis.ogg", "-c:a libvorbis"},
    {"atoms.m4a", "-c:a aac"},
    {"asf.wma", "-c:a wmav2"},
    {"info.wav", "-c:a pcm_s16le"},
    {"tags.mka", "-c:a flac"},
};

std::map<std::string, std::string> ProbeTags(const std::string& path)
{
    std::map<std::string, std::string> tags;
    // Some containers keep tags on the stream and others on the file, so both are asked. emplace
    // never replaces, so a name found in both keeps the file's value.
    for (const char* entries : {"format_tags", "stream_tags"}) {
        Captured c = RunCaptured(std::string("ffprobe -v error -select_streams a:0 -show_entries ") + entries
            + " -of default=noprint_wrappers=1 " + ShellQuoted(path));
        std::size_t at = 0;
        while (at < c.output.size()) {
            std::size_t eol = c.output.find('\n', at);
            std::string line = c.output.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
            at = eol == std::string::npos ? c.output.size() : eol + 1;
            std::size_t eq = line.find('=');
            if (line.rfind("TAG:", 0) != 0 || eq == std::string::npos)
                continue;
            // In "TAG:TITLE=x" the equals sign is at 9, so the name is the 9 - 4 = 5 characters
            // after the prefix.
            std::string name = line.substr(4, eq - 4);
            for (char& ch : name)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
            tags.emplace(name, line.substr(eq + 1));
        }
    }
    return tags;
}

int ProbePictures(const std::string& path, std::string* first)
{
    Captured c = RunCaptured(
        "ffprobe -v error -show_entries stream=index:stream_disposition=attached_pic -of csv=p=0 " + ShellQuoted(path));
    int count = 0;
    int firstIndex = -1;
    std::size_t at = 0;
    while (at < c.output.size()) {
        std::size_t eol = c.output.find('\n', at);
        std::string line = c.output.substr(at, eol - at);
        at = eol == std::string::npos ? c.output.size() : eol + 1;
        std::size_t comma = line.find(',');
        // Each line is the stream index and then the picture flag, so "1,1" means that stream 1 is
        // a picture.
        if (comma != std::string::npos && line.substr(comma + 1, 1) == "1") {
            if (count++ == 0)
                firstIndex = std::stoi(line.substr(0, comma));
        }
    }
    // Without a picture the caller's string stays untouched.
    if (first && firstIndex >= 0) {
        std::string out = TempDir() + "/probed-picture";
        // Copying the stream as raw data yields the picture's stored bytes, with no new encoding.
        Run("ffmpeg -v error -y -i " + ShellQuoted(path) + " -map 0:" + std::to_string(firstIndex) + " -c copy -f data "
            + ShellQuoted(out));
        *first = ReadFile(out);
    }
    return count;
}

} // namespace qxtest
