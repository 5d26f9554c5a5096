// The conversion runner: checks, the route, the steps in order, clean-up.
#include "Runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Command.h"
#include "ConvertPlugins.h"
#include "ConvertStep.h"
#include "PlugInCatalog.h"
#include "PlugInInterface.h"
#include "Progress.h"
#include "Routiva.h"
#include "StopSignals.h"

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

void RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        PrintError("cannot remove " + path + ": " + std::strerror(errno));
}

// A fresh file beside `target` with the same extension and mode, for the last
// step to write when `target` exists: the old file is replaced only once the
// new one is complete. Empty when none can be made (the step then writes the
// target itself).
std::string StageBeside(const std::string& target)
{
    std::filesystem::path path(target);
    std::string ext = path.extension().string();
    std::string name = path.parent_path().empty() ? std::string() : path.parent_path().string() + "/";
    name += "." + path.filename().string() + ".quenlix-XXXXXX" + ext;
    if (name.size() >= MAX_PATH)
        return {};
    int fd = ::mkstemps(name.data(), static_cast<int>(ext.size()));
    if (fd < 0)
        return {};
    struct stat st = {};
    if (::stat(target.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    ::close(fd);
    return name;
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

    // Status of Runner.h; failures are printed here.
    int Convert(const std::string& src, const std::string& dst, std::string& message)
    {
        int status = Check(src, dst, message);
        if (status != kExitOk)
            return status;
        CConvertPlugins route;
        status = Plan(src, dst, route, message);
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
            if (S_ISDIR(st.st_mode)) {
                message = "the source " + src + " is a folder";
                return kExitFailure;
            }
        }
        std::string folder = std::filesystem::path(dst).parent_path().string();
        if (folder.empty())
            folder = ".";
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

    int Plan(const std::string& src, const std::string& dst, CConvertPlugins& route, std::string& message)
    {
        std::string from = FormatOf(src), to = FormatOf(dst);
        if (!m_pManager->GetConvertPlugins(CString(src.c_str()), CString(dst.c_str()), &route)) {
            if (CString(from.c_str()).CompareNoCase(to.c_str()) == 0) {
                message
                    = "the source and the destination have the same format (" + (from.empty() ? "none" : from) + ")";
                return kExitNoRoute;
            }
            message = "cannot make a temporary file name in the temporary folder";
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

    int Run(const CConvertPlugins& route, std::string& message)
    {
        int nSteps = route.m_nSteps;
        std::vector<std::string> files;
        for (INT_PTR i = 0; i < route.m_Files.GetSize(); ++i)
            files.emplace_back(route.m_Files[i].GetString());
        std::vector<std::string> intermediates(files.begin() + 1, files.end() - 1);
        const std::string target = files.back();
        // An existing destination is kept whole until the new one is complete.
        std::string staged = m_bDstExisted ? StageBeside(target) : std::string();
        if (!staged.empty())
            files.back() = staged;
        std::vector<std::string> cleanup = intermediates;
        if (!staged.empty())
            cleanup.push_back(staged);
        else if (!m_bDstExisted)
            cleanup.push_back(target);
        SetCleanupFiles(cleanup);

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
            status = RunStep(step, m_view);
            if (status != kExitOk)
                nFailedStep = k;
        }
        // A stop asked for is what the person sees, however the step ended.
        if (StopRequested())
            status = kExitStopped;

        for (const std::string& f : intermediates)
            RemoveFile(f);
        if (!staged.empty()) {
            if (status == kExitOk && ::rename(staged.c_str(), target.c_str()) != 0) {
                message = "cannot replace " + target + ": " + std::strerror(errno);
                status = kExitFailure;
            }
            if (status != kExitOk)
                RemoveFile(staged);
        } else if (status != kExitOk && !m_bDstExisted) {
            RemoveFile(target);
        }
        SetCleanupFiles({});

        if (status == kExitOk) {
            message = "converted " + files.front() + " into " + target;
        } else if (status == kExitStopped) {
            message = ConvertExitText(kExitStopped);
        } else if (nFailedStep > 0 && message.empty()) {
            message = "step " + std::to_string(nFailedStep) + " of " + std::to_string(nSteps) + " ("
                + route.m_PlugInNames[nFailedStep - 1].GetString() + ") failed: " + ConvertExitText(status);
        }
        return status;
    }

    ConvertOptions m_options;
    ProgressView& m_view;
    std::unique_ptr<CRoutiva> m_pManager;
    bool m_bDstExisted = false;
};

void Report(ProgressView& view, int status, const std::string& message)
{
    if (status != kExitOk && !message.empty())
        PrintError(message);
    view.Finished(status, message);
}

} // namespace

int RunConversion(const std::string& src, const std::string& dst, const ConvertOptions& options)
{
    std::unique_ptr<ProgressView> view = MakeProgressView(options.nProgress, stdout);
    StopSignals signals;
    Converter converter(options, *view);
    std::string message;
    int status = converter.Convert(src, dst, message);
    Report(*view, status, message);
    return status;
}

int RunBatchConversion(const std::vector<std::string>& files, const std::string& format, const ConvertOptions& options)
{
    std::unique_ptr<ProgressView> view = MakeProgressView(options.nProgress, stdout);
    StopSignals signals;
    Converter converter(options, *view);
    std::string ext = !format.empty() && format[0] == '.' ? format.substr(1) : format;
    int nDone = 0;
    std::vector<std::string> failed;
    bool bStopped = false;
    for (const std::string& src : files) {
        std::filesystem::path out(src);
        out.replace_extension(ext);
        std::string message;
        int status = converter.Convert(src, out.string(), message);
        Report(*view, status, message);
        if (status == kExitOk) {
            ++nDone;
        } else {
            failed.push_back(src);
            if (status == kExitStopped) {
                bStopped = true;
                break;
            }
        }
    }
    std::string summary = "converted " + std::to_string(nDone) + " of " + std::to_string(files.size()) + " files";
    for (const std::string& f : failed)
        summary += "\n  not converted: " + f;
    int status = bStopped ? static_cast<int>(kExitStopped)
        : failed.empty()  ? static_cast<int>(kExitOk)
                          : static_cast<int>(kExitSomeFailed);
    if (status != kExitOk)
        std::fprintf(stderr, "quenlix: %s\n", summary.c_str());
    view->Finished(status, summary);
    return status;
}

} // namespace quenlix
