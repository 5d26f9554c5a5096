/*
 * Finds the list line a user means, either by typed words or by bitrate. Both searches cut text
 * into words with WordsOf, test lines with HoldsInOrder and let Choice turn the fitting indexes
 * into one line or a list of candidates. MatchLine also accepts an exact word match at once, and
 * MatchBitrate narrows its fits by their likeness to the preselected line. ParseBitrate stands
 * apart and turns typed text into a number of kbps.
 */
#include "LineMatch.h"

#include <algorithm>
#include <cctype>

namespace quenlix {
namespace {

using Words = std::vector<std::string>;

Words WordsOf(const std::string& text)
{
    Words words;
    std::string word;
    auto kind = [](unsigned char c) { return std::isdigit(c) ? 1 : std::isalpha(c) ? 2 : 0; };
    int nLast = 0;
    for (unsigned char c : text) {
        const int k = c >= 0x80 ? 2 : kind(c); // bytes of UTF-8 letters stay in their word
        // A change of kind ends the word, so "44kHz" splits without a separator. Words are stored
        // only when they hold something, which IsNumber relies on when it reads the first
        // character.
        if (k != nLast && !word.empty()) {
            words.push_back(word);
            word.clear();
        }
        if (k != 0)
            word += static_cast<char>(std::tolower(c));
        nLast = k;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

bool IsNumber(const std::string& w) { return std::isdigit(static_cast<unsigned char>(w[0])) != 0; }

// Whether line holds the typed words in their order, others between them,
// except that a number and the unit typed after it ("128 kbps") stand
// together in the line too; the last typed word may be cut short ("128 kb").
bool HoldsInOrder(const Words& line, const Words& typed)
{
    if (typed.empty())
        return false;
    std::size_t at = 0; // in line
    for (std::size_t i = 0; i < typed.size();) {
        // A number followed by a non-number is matched as a pair. Typed "32 kbps" does not fit "32
        // kHz 128 kbps", because no 32 there has kbps right after it.
        const std::size_t n = i + 1 < typed.size() && IsNumber(typed[i]) && !IsNumber(typed[i + 1]) ? 2 : 1;
        auto fits = [&](std::size_t from) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::string& w = line[from + k];
                const bool bLast = i + k + 1 == typed.size();
                // Only the last typed word may match as a prefix; the others must be equal.
                if (bLast ? w.rfind(typed[i + k], 0) != 0 : w != typed[i + k])
                    return false;
            }
            return true;
        };
        // Taking the earliest place that fits leaves the most words of the line for the rest, so
        // no backtracking is needed.
        while (at + n <= line.size() && !fits(at))
            ++at;
        if (at + n > line.size())
            return false;
        at += n;
        i += n;
    }
    return true;
}

LineChoice Choice(const std::vector<std::string>& lines, const std::vector<int>& fits)
{
    LineChoice choice;
    // With no fit at all both the index and the candidates stay at their defaults, which callers
    // can tell from an ambiguous result.
    if (fits.size() == 1)
        choice.nIndex = fits[0];
    else
        for (int i : fits)
            choice.candidates.push_back(lines[static_cast<std::size_t>(i)]);
    return choice;
}

} // namespace

LineChoice MatchLine(const std::vector<std::string>& lines, const std::string& text)
{
    const Words typed = WordsOf(text);
    std::vector<int> fits;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Words line = WordsOf(lines[i]);
        // An exact match wins even when earlier lines already fit: "128 kbps" picks that very line
        // over "128 kbps stereo" above it.
        if (!typed.empty() && line == typed)
            return {static_cast<int>(i), {}}; // the first of equal lines, as a person would take it
        if (HoldsInOrder(line, typed))
            fits.push_back(static_cast<int>(i));
    }
    return Choice(lines, fits);
}

bool ParseBitrate(const std::string& text, int* pnKbps)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // Nine digits fit a 32-bit long, so stol cannot overflow.
    if (digits == 0 || digits > 9)
        return false;
    const long n = std::stol(text.substr(0, digits));
    std::string unit = text.substr(digits);
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    long kbps = 0;
    if (unit == "k" || unit == "kbps" || unit == "kb/s" || unit == "kbit/s")
        kbps = n;
    else if (unit.empty())
        kbps = n < 1000 ? n : (n % 1000 == 0 ? n / 1000 : 0);
    if (kbps <= 0 || kbps > 100000)
        return false;
    *pnKbps = static_cast<int>(kbps);
    return true;
}

LineChoice MatchBitrate(const std::vector<std::string>& lines, int nKbps, int nPreselected)
{
    // The unit comes last, so it matches as a prefix, while the number must be equal.
    const Words rate = {std::to_string(nKbps), "kb"}; // "kbps", "kb/s", "kbit/s"
    const Words preselected = nPreselected >= 0 && static_cast<std::size_t>(nPreselected) < lines.size()
        ? WordsOf(lines[static_cast<std::size_t>(nPreselected)])
        : Words {};
    std::vector<int> fits;
    std::size_t nBest = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Words line = WordsOf(lines[i]);
        if (!HoldsInOrder(line, rate))
            continue;
        const auto nShared
            = static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [&](const std::string& w) {
                  return std::find(preselected.begin(), preselected.end(), w) != preselected.end();
              }));
        // A better score drops the earlier fits and an equal one joins them. With "44 kHz stereo
        // 128 kbps" preselected and 96 asked for, "44 kHz stereo 96 kbps" shares four words and
        // beats "22 kHz mono 96 kbps" with two. Without a valid preselection all fits score 0 and
        // tie.
        if (fits.empty() || nShared > nBest) {
            fits.assign(1, static_cast<int>(i));
            nBest = nShared;
        } else if (nShared == nBest) {
            fits.push_back(static_cast<int>(i));
        }
    }
    return Choice(lines, fits);
}

} // namespace quenlix
