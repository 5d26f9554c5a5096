// A ripped track's checksums taken from the WAV file its rip wrote, on
// threads of their own while the rip goes on with the next track. Copied
// from an image, the file's audio is the audio that was read, and reading
// it back from the page cache in parallel parts keeps the summing off the
// copy's way, where each piece would hold the copy up.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Fd.h"
#include "RipChecksums.h"

namespace quenlix {

class FileChecksums {
public:
    // Starts summing the data chunk of the WAV file at `path`, which holds
    // the track's `frames` frames of 2352 bytes.
    FileChecksums(const std::string& path, std::uint64_t frames, bool bFirstTrack, bool bLastAudioTrack);
    // Abandons the parts still running, which end at their next piece.
    ~FileChecksums();
    FileChecksums(const FileChecksums&) = delete;
    FileChecksums& operator=(const FileChecksums&) = delete;

    // Waits for every part; false with `error` set when the file cannot be
    // read or does not hold the track.
    bool Wait(TrackChecksums& sums, std::string& error);

private:
    struct Part {
        std::uint64_t offset = 0, bytes = 0; // in the file
        TrackChecksums sums;
        int err = 0; // errno of a failed read, -1 when the file ends early
    };

    void Sum(Part& part);
    void JoinAll();

    std::string m_path;
    Fd m_fd;
    std::string m_error; // why the file gives no parts
    std::vector<Part> m_parts;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bAbandoned {false};
};

} // namespace quenlix
