// A track's tags from the texts of its disc.
#include "akrip/tags.h"
#include "disc.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace qx::akrip {

// Finds the disc behind a drive letter and merges the texts of one track with those of the whole
// disc. Returns true with empty tags when the disc has no texts for either.
bool ReadCdTrackTags(char letter, int track, qx::tags::TagList& tags, std::string& error)
{
    tags = {};
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    char target[MAX_PATH * 4] = {};
    if (letter < 'c' || letter > 'z' || QxResolveDrive(letter, target, sizeof target) != DRIVE_CDROM) {
        error = std::string("no CD unit at ") + letter + ":";
        return false;
    }
    std::unique_ptr<Disc> disc = OpenDisc(target, error);
    if (!disc)
        return false;
    int audio = 0;
    bool found = false;
    for (const Track& t : disc->Tracks()) {
        // The loop runs through all tracks even after a match, since the audio count becomes
        // tracktotal: ten audio tracks and one data track give 10.
        audio += t.IsAudio() ? 1 : 0;
        found = found || t.number == track;
    }
    if (!found) {
        error = "the disc in " + std::string(1, letter) + ": has no track " + std::to_string(track);
        return false;
    }
    disc->ReadTexts();
    const auto& texts = disc->Texts();
    // Static, because the lambda returns a reference to it that must outlive the call.
    static const qx::tags::TagList kNone;
    auto of = [&](int n) -> const qx::tags::TagList& {
        auto it = texts.find(n);
        return it == texts.end() ? kNone : it->second;
    };
    const qx::tags::TagList& own = of(track);
    // Entry 0 holds the texts of the disc as a whole.
    const qx::tags::TagList& whole = of(0);
    if (own.Empty() && whole.Empty())
        return true;
    tags.Set("title", own.Get("title"));
    // The track's own artist wins; the disc's stands in when there is none. The fields in the loop
    // below follow the same rule.
    tags.Set("artist", own.Has("artist") ? own.Get("artist") : whole.Get("artist"));
    tags.Set("album", whole.Get("title"));
    tags.Set("album_artist", whole.Get("artist"));
    tags.Set("track", std::to_string(track));
    tags.Set("tracktotal", std::to_string(audio));
    tags.Set("disc", whole.Get("disc"));
    tags.Set("disctotal", whole.Get("disctotal"));
    for (const char* name : {"date", "genre", "composer", "comment"})
        tags.Set(name, own.Has(name) ? own.Get(name) : whole.Get(name));
    tags.Set("isrc", own.Get("isrc"));
    tags.Set("catalog", whole.Get("catalog"));
    return true;
}

} // namespace qx::akrip
