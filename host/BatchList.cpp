/*
 * Turns the files and folders of a request into the ordered list of conversions, each with its
 * destination, before anything is converted. ListBatch collects candidates, with Walk filtering
 * the contents of folders, then drops repeated sources, derives the destinations and refuses the
 * whole list if two of them coincide. The shard is cut out last, so numbering and refusals are
 * those of the full list.
 */
#include "BatchList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "Command.h"
#include "Runner.h"

namespace fs = std::filesystem;

namespace quenlix {
namespace {

// A path's absolute, normal form: what two spellings of one file share.
std::string Normal(const std::string& path)
{
    // Works on the text alone and resolves no symbolic links: /a/./b/../c.mp3 becomes /a/c.mp3,
    // and a file that does not exist yet can be compared too.
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

bool Hidden(const fs::path& name) { return !name.empty() && name.string()[0] == '.'; }

// Whether path lies in folder (both normal, absolute).
bool Inside(const std::string& path, const std::string& folder)
{
    if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // The prefix must end at a separator, or /music/outtakes/a.mp3 would count as lying in
    // /music/out. A folder that already ends in a slash, such as the root, needs no further one.
    return folder.back() == '/' || path[folder.size()] == '/';
}

struct Found {
    std::string source;
    fs::path relative; // below the folder it came from, or its file name
};

// The files of a folder that a route reads, sorted; false with error when
// the folder cannot be read.
bool Walk(const std::string& folder, const BatchRequest& request, const std::string& skip, std::vector<Found>& out,
    std::string& error)
{
    // Collected separately and appended to out only on success, so a folder that fails halfway
    // adds nothing.
    std::vector<Found> found;
    std::error_code ec;
    fs::path root(folder);
    auto add = [&](const fs::directory_entry& e) {
        std::error_code fec;
        if (!e.is_regular_file(fec) || Hidden(e.path().filename()))
            return;
        std::string path = e.path().string();
        if (!skip.empty() && Inside(Normal(path), skip))
            return; // what an earlier run wrote into an output folder inside this one
        if (request.canRead && !request.canRead(path))
            return;
        found.push_back({path, e.path().lexically_relative(root)});
    };
    if (request.bRecursive) {
        // With these options links to folders are not followed, so a link cycle cannot trap the
        // walk. A link to a regular file is still taken.
        fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) && Hidden(it->path().filename())) {
                // Keeps the walk from descending into a hidden folder; skipping the entry alone
                // would still visit its contents.
                it.disable_recursion_pending();
                continue;
            }
            add(*it);
        }
    } else {
        fs::directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec))
            add(*it);
    }
    if (ec) {
        error = "cannot read the folder " + folder + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified; sorting makes repeated runs list the files alike.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.source < b.source; });
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

} // namespace

bool ParseShard(const std::string& text, int& nShard, int& nShards)
{
    std::size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size())
        return false;
    auto number = [](const std::string& s, int& n) {
        // Six digits at most keep stoi from overflowing. Signs and a second slash fail the digit
        // test, so "2/3" passes while "1/2/3" does not. On a refusal the outputs may already have
        // been written.
        if (s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        n = std::stoi(s);
        return true;
    };
    return number(text.substr(0, slash), nShard) && number(text.substr(slash + 1), nShards) && nShard >= 1
        && nShard <= nShards;
}

std::vector<BatchItem> ListBatch(const BatchRequest& request, int& status, std::string& error)
{
    const std::string skip = request.outFolder.empty() ? std::string() : Normal(request.outFolder);
    std::vector<Found> found;
    for (const std::string& source : request.sources) {
        struct stat st = {};
        if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!Walk(source, request, skip, found, error)) {
                status = kExitFailure;
                return {};
            }
        } else {
            // A file is taken as named: what is wrong with it is said when it runs.
            found.push_back({source, fs::path(source).filename()});
        }
    }
    if (found.empty()) {
        error = "no file in " + (request.sources.size() == 1 ? request.sources.front() : std::string("these folders"))
            + " has a format that the enabled plug-ins convert into " + request.format + " (see quenlix plugins)";
        status = kExitNoRoute;
        return {};
    }
    // Shards run separately must agree on the numbering even when the sources are given in another
    // order. Without shards the order of the request stands.
    if (request.nShards > 0)
        std::stable_sort(
            found.begin(), found.end(), [](const Found& a, const Found& b) { return a.source < b.source; });

    std::vector<BatchItem> items;
    std::map<std::string, std::string> sourceOf; // normal destination -> source
    std::map<std::string, bool> seen; // normal sources
    for (const Found& f : found) {
        // A file named twice, or named and also found in its folder, is converted once, at its
        // first place.
        if (!seen.emplace(Normal(f.source), true).second)
            continue;
        // With an output folder the layout below the source folder is kept: a/b.wma found under
        // music goes to a/b.mp3 under the output folder. Otherwise the result lands beside its
        // source.
        fs::path dst = request.outFolder.empty() ? fs::path(f.source) : fs::path(request.outFolder) / f.relative;
        dst.replace_extension(request.format);
        // emplace keeps the first entry, so at names the earlier source when song.wav and
        // song.flac would both become song.mp3.
        auto [at, bNew] = sourceOf.emplace(Normal(dst.string()), f.source);
        if (!bNew) {
            error = "both " + at->second + " and " + f.source + " would be converted into " + dst.string()
                + "; nothing was converted";
            status = kExitRefused;
            return {};
        }
        BatchItem item;
        item.nIndex = static_cast<int>(items.size()) + 1;
        item.source = f.source;
        item.destination = dst.string();
        items.push_back(std::move(item));
    }
    if (request.nShards > 0) {
        std::vector<BatchItem> part;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Deals the items out in turn: of 7 files, shard 2 of 3 gets those with nIndex 2 and
            // 5. They keep their numbers from the full list.
            if (static_cast<int>(i % static_cast<std::size_t>(request.nShards)) + 1 == request.nShard)
                part.push_back(items[i]);
        }
        items = std::move(part);
    }
    status = kExitOk;
    return items;
}

} // namespace quenlix
