// The conversion runner: checks, the route, the steps in order, clean-up.
#include "Runner.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Command.h"
#include "ConvertPlugins.h"
#include "ConvertStep.h"
#include "HiveErrors.h"
#include "PlugInCatalog.h"
#include "PlugInInterface.h"
#include "Progress.h"
#include "Routiva.h"
#include "RunFiles.h"
#include "StopSignals.h"
#include "win32/kernel32.h"
#include "win32/platform.h"

namespace quenlix {

const char* FailureCodeText(int nCode)
{
    switch (nCode) {
    case FAIL_STOPPED:
        return "the conversion was stopped";
    case FAIL_NO_TOC:
        return "the disc's table of contents cannot be read";
    case FAIL_FILE_IO:
        return "the destination cannot be written or the track cannot be read";
    default:
        return "the conversion failed";
    }
}

int FailureCodeStatus(int nCode)
{
    switch (nCode) {
    case FAIL_STOPPED:
        return kExitStopped;
    case FAIL_NO_TOC:
        return kExitNoToc;
    case FAIL_FILE_IO:
        return kExitFileIo;
    default:
        return kExitFailed;
    }
}

const char* ConvertExitText(int status)
{
    switch (status) {
    case kExitOk:
        return "converted";
    case kExitUsage:
        return "bad arguments";
    case kExitNoRoute:
        return "no plug-ins convert between these formats";
    case kExitRefused:
        return "the destination was refused";
    case kExitNotStarted:
        return "a plug-in could not be loaded or did not start";
    case kExitFailed:
        return FailureCodeText(FAIL_GENERAL);
    case kExitNoToc:
        return FailureCodeText(FAIL_NO_TOC);
    case kExitFileIo:
        return FailureCodeText(FAIL_FILE_IO);
    case kExitSomeFailed:
        return "some files were not converted";
    case kExitStopped:
        return FailureCodeText(FAIL_STOPPED);
    default:
        return "the command failed";
    }
}

namespace {

// ---- files ----------------------------------------------------------------

bool Exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa = {};
    struct stat sb = {};
    if (Exists(a, &sa) && Exists(b, &sb))
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    auto na = std::filesystem::absolute(a, ec).lexically_normal();
    auto nb = std::filesystem::absolute(b, ec).lexically_normal();
    return na == nb;
}

// What a file that is not a regular one is, for a message.
std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// ": " and the media libraries' reason for the step's failure, if they gave one.
std::string MediaReason()
{
    char szReason[256] = {};
    if (QxGetMediaFailure(szReason, sizeof szReason) == 0)
        return {};
    return std::string(": ") + szReason;
}

void RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        PrintError("cannot remove " + path + ": " + std::strerror(errno));
}

// The first file the layer could not write since the last call, and why.
int TakeFileFailure(std::string* path = nullptr)
{
    char szPath[PATH_MAX] = {};
    int err = QxTakeFileFailure(szPath, sizeof szPath);
    if (path)
        *path = szPath;
    return err;
}

// The folder at which the file system holding path is mounted.
std::string MountPointOf(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path at = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    struct stat st = {};
    while (at.has_parent_path() && at != at.root_path() && ::stat(at.c_str(), &st) != 0)
        at = at.parent_path();
    dev_t dev = st.st_dev;
    for (;;) {
        std::filesystem::path up = at.parent_path();
        struct stat sup = {};
        if (up == at || ::stat(up.c_str(), &sup) != 0 || sup.st_dev != dev)
            return at.string();
        at = up;
    }
}

// Why no file can be made in the temporary folder, naming the folder.
std::string TempFolderProblem()
{
    char szFolder[MAX_PATH] = {};
    QxGetTempFolderPath(szFolder, MAX_PATH);
    std::string folder = szFolder;
    std::string reason;
    char szTemp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, szTemp);
    DWORD dwError = GetLastError();
    struct stat st = {};
    if (n == 0 && dwError == ERROR_DIRECTORY) {
        reason = "it is no folder of its own (a link or a file is in its place)";
    } else if (n == 0 && dwError == ERROR_ACCESS_DENIED) {
        reason = "it belongs to another user or other users can open it";
    } else if (n >= MAX_PATH || folder.size() >= MAX_PATH) {
        reason = "its path is too long";
    } else if (::stat(folder.c_str(), &st) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        reason = "it is not a folder";
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
    } else {
        char szFile[MAX_PATH];
        reason = GetTempFileNameA(folder.c_str(), "zuvo", 0, szFile) == 0 ? QxErrorText(GetLastError())
                                                                          : "a file made there vanished";
        if (reason == "a file made there vanished")
            ::unlink(szFile);
    }
    return "the temporary folder " + folder + " cannot be used: " + reason + " (set TMPDIR to a folder of your own)";
}

// The temporary folder as the manager names it (its long form), empty when
// there is none.
std::string TempFolder()
{
    char szTemp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, szTemp);
    if (n == 0 || n >= MAX_PATH)
        return {};
    char szLong[MAX_PATH];
    n = GetLongPathNameA(szTemp, szLong, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::string(szTemp) : std::string(szLong);
}

// ---- a whole conversion ---------------------------------------------------

class Converter {
public:
    Converter(const ConvertOptions& options, ProgressView& view)
        : m_options(options)
        , m_view(view)
    {
        std::string error;
        EnsurePlugInsKey(error); // where the manager stores its disabled list when it ends
        m_pManager = std::make_unique<CRoutiva>();
    }

    // For the conversions that follow (one manager serves them all).
    void SetOverwrite(bool bOverwrite) { m_options.bOverwrite = bOverwrite; }

    // Status of Runner.h; failures are printed here.
    int Convert(const std::string& src, const std::string& dst, std::string& message)
    {
        int status = Check(src, dst, message);
        if (status != kExitOk)
            return status;
        RemoveFilesOfDeadRuns(dst);
        CConvertPlugins route;
        status = Plan(src, dst, route, message);
        if (status == kExitOk && m_options.bQuality)
            status = ChooseQualityOf(route, message);
        if (status != kExitOk)
            return status;
        return Run(route, message);
    }

private:
    int Check(const std::string& src, const std::string& dst, std::string& message)
    {
        // A plug-in reports only that it failed, so what the host can see
        // for itself is said before anything runs. A CD track is no file.
        struct stat st = {};
        if (CString(FormatOf(src).c_str()).CompareNoCase("CDA") != 0) {
            if (!Exists(src, &st) || ::access(src.c_str(), R_OK) != 0) {
                message = "cannot read the source " + src + ": " + std::strerror(errno);
                return kExitFailure;
            }
            // A pipe or a device may never end, or block the plug-in's
            // first read for good: only regular files are converted.
            if (!S_ISREG(st.st_mode)) {
                message = "the source " + src + " is " + KindOf(st.st_mode) + ", not a regular file";
                return kExitFailure;
            }
        }
        std::filesystem::path parent = std::filesystem::path(dst).parent_path();
        std::string folder = parent.empty() ? std::string(".") : parent.string();
        if (!Exists(folder, &st) || !S_ISDIR(st.st_mode)) {
            message = "the destination's folder " + folder + " does not exist";
            return kExitRefused;
        }
        if (::access(folder.c_str(), W_OK) != 0) {
            message = "the destination's folder " + folder + " cannot be written: " + std::strerror(errno);
            return kExitRefused;
        }
        if (IsSameFile(src, dst)) {
            message = "the destination " + dst + " is the source itself";
            return kExitRefused;
        }
        m_bDstExisted = Exists(dst, &st);
        if (m_bDstExisted && S_ISDIR(st.st_mode)) {
            message = "the destination " + dst + " is a folder";
            return kExitRefused;
        }
        if (m_bDstExisted && !m_options.bOverwrite) {
            message = "the destination " + dst + " exists (give --overwrite to replace it)";
            return kExitRefused;
        }
        return kExitOk;
    }

    // A CD track needs a ripper: without one the route would go to the
    // any-format decoder, which can only fail on a track that is no file.
    int CheckRipper(const std::string& src, std::string& message) const
    {
        if (FormatOf(src) != "CDA")
            return kExitOk;
        const PlugIn_t* pDisabled = nullptr;
        for (const PlugIn_t* pEntry : Catalogued(*m_pManager)) {
            for (const std::string& pair : PairsOf(*pEntry)) {
                if (CString(pair.substr(0, pair.find(':')).c_str()).CompareNoCase("CDA") != 0)
                    continue;
                if (!pEntry->bDisabled)
                    return kExitOk;
                pDisabled = pEntry;
            }
        }
        if (!pDisabled) {
            message = "no plug-in rips CD tracks (see quenlix plugins)";
        } else {
            std::string title = std::filesystem::path(pDisabled->szPath).stem().string();
            message
                = "the CD ripper " + ShownName(*pDisabled) + " is disabled (quenlix enable " + title + " enables it)";
        }
        return kExitNoRoute;
    }

    int Plan(const std::string& src, const std::string& dst, CConvertPlugins& route, std::string& message)
    {
        int status = CheckRipper(src, message);
        if (status != kExitOk)
            return status;
        std::string from = FormatOf(src), to = FormatOf(dst);
        if (!m_pManager->GetConvertPlugins(CString(src.c_str()), CString(dst.c_str()), &route)) {
            if (CString(from.c_str()).CompareNoCase(to.c_str()) == 0) {
                message
                    = "the source and the destination have the same format (" + (from.empty() ? "none" : from) + ")";
                return kExitNoRoute;
            }
            message = TempFolderProblem();
            return kExitFailure;
        }
        if (route.m_nSteps <= 0 && Catalogued(*m_pManager).empty()) {
            message = "no route: " + NoPlugInsReason();
            return kExitNoRoute;
        }
        if (route.m_nSteps <= 0) {
            message = "no enabled plug-ins convert " + (from.empty() ? "files without extension" : from) + " into "
                + (to.empty() ? "files without extension" : to) + " (see quenlix plugins)";
            return kExitNoRoute;
        }
        for (INT_PTR i = 0; i < route.m_Files.GetSize(); ++i) {
            std::string file = route.m_Files[i].GetString();
            if (file.size() >= MAX_PATH) {
                message = "the path " + file + " is too long (" + std::to_string(file.size())
                    + " characters; a plug-in takes at most " + std::to_string(MAX_PATH - 1) + ")";
                return kExitRefused;
            }
        }
        return kExitOk;
    }

    // The last step makes the destination's format, so its plug-in's
    // quality is the one asked for.
    int ChooseQualityOf(const CConvertPlugins& route, std::string& message) const
    {
        const int k = route.m_nSteps - 1;
        return ChooseQuality(
            route.m_PlugInPaths[k].GetString(), route.m_PlugInNames[k].GetString(), m_options.quality, message);
    }

    int Run(const CConvertPlugins& route, std::string& message)
    {
        int nSteps = route.m_nSteps;
        std::vector<std::string> files;
        for (INT_PTR i = 0; i < route.m_Files.GetSize(); ++i)
            files.emplace_back(route.m_Files[i].GetString());
        std::vector<std::string> intermediates(files.begin() + 1, files.end() - 1);
        const std::string target = files.back();
        // The final name appears only once the file is complete: the last
        // step writes a file beside it, renamed at the end.
        std::string staged = StageBeside(target, message);
        if (staged.empty())
            return kExitRefused;
        files.back() = staged;
        RunRecord record;
        if (!intermediates.empty())
            record.Write(std::filesystem::path(intermediates.front()).parent_path().string() + "/", intermediates);
        std::vector<std::string> cleanup = intermediates;
        cleanup.push_back(staged);
        if (!record.Path().empty())
            cleanup.push_back(record.Path());
        SetCleanupFiles(cleanup);

        const qx::tags::TagList tags = TagsToCarry(files.front(), m_options.tags);
        int status = kExitOk;
        int nFailedStep = 0;
        for (int k = 1; k <= nSteps && status == kExitOk; ++k) {
            if (StopRequested()) {
                status = kExitStopped;
                break;
            }
            StepInfo step;
            step.nStep = k;
            step.nSteps = nSteps;
            step.name = route.m_PlugInNames[k - 1].GetString();
            step.library = route.m_PlugInPaths[k - 1].GetString();
            step.source = files[static_cast<std::size_t>(k - 1)];
            step.destination = files[static_cast<std::size_t>(k)];
            step.shown = k == nSteps ? target : step.destination;
            step.origin = files.front();
            step.target = target;
            TakeFileFailure(); // what an earlier step left is no cause of this one's
            QxSetMediaFailure(nullptr); // a reason left from an earlier step is not this one's
            status = RunStep(step, m_view);
            // Media libraries that cannot be loaded are a missing part, like a plug-in that cannot be.
            if (status == kExitFailed && QxIsMediaUnavailable())
                status = kExitNotStarted;
            if (status == kExitOk)
                status = CheckWritten(step, message);
            else if (status != kExitStopped)
                status = ExplainFailure(step, status, message);
            if (status != kExitOk)
                nFailedStep = k;
        }
        // A stop asked for is what the person sees, however the step ended.
        if (StopRequested())
            status = kExitStopped;

        for (const std::string& f : intermediates)
            RemoveFile(f);
        if (status == kExitOk && !tags.Empty())
            CarryTags(staged, target, tags, cleanup);
        if (status == kExitOk && !Publish(staged, target, message))
            status = kExitFileIo;
        if (status != kExitOk)
            RemoveFile(staged);
        SetCleanupFiles({});

        if (status == kExitOk) {
            message = "converted " + files.front() + " into " + target;
        } else if (status == kExitStopped) {
            message = ConvertExitText(kExitStopped);
        } else if (nFailedStep > 0 && message.empty()) {
            message = "step " + std::to_string(nFailedStep) + " of " + std::to_string(nSteps) + " ("
                + route.m_PlugInNames[nFailedStep - 1].GetString() + ") failed: " + ConvertExitText(status)
                + MediaReason();
        }
        return status;
    }

    // The tags onto the finished file, before it takes its final name; a
    // failure leaves the file as the plug-in wrote it, with a warning.
    void CarryTags(const std::string& staged, const std::string& target, const qx::tags::TagList& tags,
        std::vector<std::string> cleanup)
    {
        std::string error;
        // Formats rewritten whole need a second name beside the first.
        std::string spare = StageBeside(target, error);
        if (!spare.empty()) {
            cleanup.push_back(spare);
            SetCleanupFiles(cleanup);
        }
        std::string warning;
        if (!PutTags(staged, target, tags, spare, warning)) {
            PrintError("warning: " + warning);
            m_view.StepWarning(warning);
        }
    }

    // A plug-in says only that it failed; what the layer saw of it names
    // the cause: a file that could not be written (a full disk, a
    // read-only file system), or a source that gave no audio at all.
    static int ExplainFailure(const StepInfo& step, int status, std::string& message)
    {
        std::string path;
        int err = TakeFileFailure(&path);
        if (err == 0)
            return status;
        std::string prefix = "step " + std::to_string(step.nStep) + " of " + std::to_string(step.nSteps) + " ("
            + step.name + ") failed: ";
        if (err == ENODATA) {
            message = prefix + "the source " + step.source + " holds no audio";
            return kExitFailed;
        }
        if (err == EBADMSG) {
            message
                = prefix + "no audio could be decoded from " + step.source + " (its data is not what its header says)";
            return kExitFailed;
        }
        bool bTemporary = step.shown == step.destination && step.nStep < step.nSteps;
        std::string file = path.empty() || path == step.destination ? step.shown : path;
        message
            = prefix + "cannot write " + (bTemporary ? "the temporary file " : "") + file + ": " + std::strerror(err);
        if (err == ENOSPC || err == EDQUOT)
            message += " (the file system at " + MountPointOf(file) + " is full)";
        else if (err == EROFS)
            message += " (the file system at " + MountPointOf(file) + " is mounted read-only)";
        return kExitFileIo;
    }

    // A plug-in that says it is done must have written its file.
    static int CheckWritten(const StepInfo& step, std::string& message)
    {
        struct stat st = {};
        bool bExists = ::stat(step.destination.c_str(), &st) == 0;
        if (bExists && st.st_size > 0)
            return kExitOk;
        message = step.name + " reported the conversion done but wrote " + (bExists ? "nothing into " : "no file ")
            + step.shown;
        return kExitFailed;
    }

    // Renames the complete file to its final name; a destination that
    // appeared meanwhile is not replaced unless --overwrite was given.
    bool Publish(const std::string& staged, const std::string& target, std::string& message)
    {
        struct stat st = {};
        if (::stat(target.c_str(), &st) == 0)
            ::chmod(staged.c_str(), st.st_mode & 07777); // the file it replaces keeps its permissions
        unsigned flags = m_options.bOverwrite ? 0 : RENAME_NOREPLACE;
        int r = ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), flags);
        if (r != 0 && errno == EINVAL && flags != 0)
            r = ::rename(staged.c_str(), target.c_str()); // a file system without the flag
        if (r == 0)
            return true;
        message = errno == EEXIST ? "the destination " + target + " appeared during the conversion; it was kept"
                                  : "cannot rename the finished file to " + target + ": " + std::strerror(errno);
        return false;
    }

    ConvertOptions m_options;
    ProgressView& m_view;
    std::unique_ptr<CRoutiva> m_pManager;
    bool m_bDstExisted = false;
};

void Report(ProgressView& view, const Outcome& outcome)
{
    if (outcome.nStatus != kExitOk && !outcome.message.empty())
        PrintError(outcome.message);
    view.Finished(outcome);
}

} // namespace

void ShowMediaWarnings()
{
    const char* now = QxGetProductVariable("MEDIA_LOG");
    if (now == nullptr || std::strcmp(now, "error") == 0)
        setenv("QUENLIX_MEDIA_LOG", "warning", 1);
}

int RunConversion(const std::string& src, const std::string& dst, const ConvertOptions& options)
{
    std::unique_ptr<ProgressView> view = MakeProgressView(options.nProgress, stdout);
    struct stat st = {};
    if (options.bSkipExisting && ::lstat(dst.c_str(), &st) == 0) {
        view->Finished(Outcome {kExitOk, src, dst, "skipped " + src + ": the destination " + dst + " exists"});
        return kExitOk;
    }
    // A quality for this run only: before anything else uses the registry.
    if (options.bQuality) {
        if (LONG e = QxBeginRegistryOverlay(); e != ERROR_SUCCESS) {
            Report(*view, {kExitFailure, src, dst, "cannot set a quality for this run only: " + HiveFailure(e)});
            return kExitFailure;
        }
    }
    StopSignals signals;
    Converter converter(options, *view);
    Outcome outcome {0, src, dst, {}};
    outcome.nStatus = converter.Convert(src, dst, outcome.message);
    Report(*view, outcome);
    return outcome.nStatus;
}

void RemoveFilesOfDeadRuns(const std::string& dst)
{
    RemoveStaleStagedFiles(std::filesystem::path(dst).parent_path().string());
    if (std::string temp = TempFolder(); !temp.empty())
        RemoveStaleRecords(temp);
}

// One manager for every conversion of the run: its scan loads each plug-in
// once, not once a conversion.
struct ConversionRun::State {
    explicit State(const ConvertOptions& o)
        : view(MakeProgressView(o.nProgress, stdout))
        , converter(o, *view)
    {
    }
    std::unique_ptr<ProgressView> view;
    StopSignals signals;
    Converter converter;
};

ConversionRun::ConversionRun(const ConvertOptions& options)
    : m_state(std::make_unique<State>(options))
{
}

ConversionRun::~ConversionRun() = default;

int ConversionRun::Convert(const std::string& src, const std::string& dst, bool bOverwrite)
{
    m_state->converter.SetOverwrite(bOverwrite);
    Outcome outcome {0, src, dst, {}};
    outcome.nStatus = m_state->converter.Convert(src, dst, outcome.message);
    Report(*m_state->view, outcome);
    return outcome.nStatus;
}

} // namespace quenlix
