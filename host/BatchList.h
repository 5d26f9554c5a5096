// The files of a batch (convert --to): the sources that files and folders
// name, the destination of each, and the part of them one shard converts.
//
// A folder gives the files in it (with bRecursive, in every folder below)
// whose format canRead accepts, in sorted order, leaving out names that
// begin with '.' (among them the files a running conversion writes beside
// its destination). A file named by itself is taken whatever its format.
// Destinations are beside their sources, or with outFolder under it: a file
// of a folder keeps its path relative to that folder, a file named by
// itself goes straight in. Everything here is plain computation on the
// caller's thread; nothing is written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quenlix {

struct BatchItem {
    int nIndex = 0; // the item's place in the whole list, from 1
    std::string source;
    std::string destination;
};

struct BatchRequest {
    std::vector<std::string> sources; // files and folders, as given
    std::string format; // the destinations' extension, without the dot
    bool bRecursive = false;
    std::string outFolder; // empty: beside each source
    int nShard = 0; // K of --shard K/N, from 1; 0 for the whole list
    int nShards = 0;
    std::function<bool(const std::string& path)> canRead; // a route reads this file's format
};

// The items of the request, or an empty list with the exit status and a
// sentence in error. Two sources with one destination are refused (status
// 4, naming both); a source named twice counts once. With a shard, the list
// is sorted by source, then item i (from 0) belongs to shard i % N + 1.
std::vector<BatchItem> ListBatch(const BatchRequest& request, int& status, std::string& error);

// Reads "K/N" (1 <= K <= N); false when text is not that.
bool ParseShard(const std::string& text, int& nShard, int& nShards);

} // namespace quenlix
