// The files a conversion writes before they are complete, and the clean-up
// of those a killed run (SIGKILL, power loss) left behind.
//
// The last step writes a staged file beside the destination,
// ".NAME.quenlix-PID-XXXXXX.EXT" (or ".quenlix-PID-XXXXXX.EXT" when the long
// form would not fit a plug-in's path), which is renamed to the destination
// only once it is complete, so the final name never holds half a file. The
// intermediate files carry the manager's names in the temporary folder, so
// a run lists them in a record "quenlix-PID-XXXXXX.run" there, locked while
// the run lives. A later run removes staged files whose process is gone,
// and records (with the intermediates they list) whose process is gone and
// whose lock nobody holds; a live run's files are never touched.
#pragma once

#include <string>
#include <vector>

namespace quenlix {

// A fresh name beside target for the last step to write (no file is made
// there). Empty, with error set, when none can be had.
std::string StageBeside(const std::string& target, std::string& error);

// Removes the staged files that dead runs left in folder.
void RemoveStaleStagedFiles(const std::string& folder);

// The record of one run's intermediate files; removed when destroyed.
class RunRecord {
public:
    RunRecord() = default;
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Lists files (in the temporary folder tempFolder, ending with '/');
    // false when the record cannot be written (the run goes on without).
    bool Write(const std::string& tempFolder, const std::vector<std::string>& files);
    // Its path, empty when none was written.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};

// Removes the records of dead runs in tempFolder and the files they list.
void RemoveStaleRecords(const std::string& tempFolder);

} // namespace quenlix
