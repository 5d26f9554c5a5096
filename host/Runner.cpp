// The conversion runner. One step: load the plug-in, Convert with a window
// of this thread and the stop flag, dispatch until the final notification.
#include "Runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Command.h"
#include "ConvertPlugins.h"
#include "PlugInCatalog.h"
#include "PlugInInterface.h"
#include "Progress.h"
#include "Routiva.h"
#include "win32/kernel32.h"
#include "win32/platform.h"
#include "win32/user32.h"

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

// ---- stop flag and signals ------------------------------------------------

// The host's stop flag, handed to every plug-in. Written by the signal
// handler with an atomic store; plug-ins read it with atomic loads.
int g_nStopFlag = 0;
std::atomic<int> g_nSignals {0};

// Files a second signal removes before the process ends at once: the
// signal handler may only use what is async-signal-safe, so the paths are
// kept in fixed buffers published by an atomic count.
constexpr int kMaxCleanup = 8;
char g_szCleanup[kMaxCleanup][PATH_MAX];
std::atomic<int> g_nCleanup {0};

void OnStopSignal(int)
{
    if (g_nSignals.fetch_add(1) == 0) {
        __atomic_store_n(&g_nStopFlag, 1, __ATOMIC_RELEASE);
        return;
    }
    int n = g_nCleanup.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        unlink(g_szCleanup[i]);
    static const char kText[] = "quenlix: abandoned\n";
    [[maybe_unused]] ssize_t w = write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(kExitStopped);
}

bool StopRequested() { return g_nSignals.load() > 0; }

// Installs the handlers for a conversion and restores the old ones after it.
class StopSignals {
public:
    StopSignals()
    {
        g_nCleanup.store(0);
        g_nSignals.store(0);
        __atomic_store_n(&g_nStopFlag, 0, __ATOMIC_RELEASE);
        struct sigaction sa { };
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        g_nCleanup.store(0);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction m_oldInt { };
    struct sigaction m_oldTerm { };
};

// The files of the route that a second signal removes (a conversion's own
// files only; cleared when it ends).
void SetCleanupFiles(const std::vector<std::string>& files)
{
    g_nCleanup.store(0, std::memory_order_release);
    int n = 0;
    for (const std::string& f : files) {
        if (n == kMaxCleanup || f.size() >= PATH_MAX)
            continue;
        std::memcpy(g_szCleanup[n], f.c_str(), f.size() + 1);
        ++n;
    }
    g_nCleanup.store(n, std::memory_order_release);
}

// ---- plug-in libraries ----------------------------------------------------

// Every library a step ran stays loaded until the process ends: its worker
// is still inside it for a moment after the final notification.
PFN_GETZUVOINTERFACE LoadPlugIn(const std::string& path, std::string& error)
{
    HMODULE hModule = LoadLibraryA(path.c_str());
    if (hModule == nullptr) {
        error = "cannot load the plug-in " + path + ": " + QxErrorText(GetLastError());
        return nullptr;
    }
    auto pfn = reinterpret_cast<PFN_GETZUVOINTERFACE>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, GETZUVOINTERFACE_NAME)));
    if (pfn == nullptr)
        error = path + " is not a plug-in (it has no " GETZUVOINTERFACE_NAME ")";
    return pfn;
}

// ---- the notification window ----------------------------------------------

struct StepState {
    ProgressView* pView = nullptr;
    bool bFinal = false;
    bool bDone = false;
    int nCode = 0;
};

LRESULT CALLBACK NotifyProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<StepState*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (uMsg != WM_CONVERT_NOTIFY || state == nullptr)
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    if (state->bFinal)
        return 0; // the step is over; nothing after its final message counts
    if (wParam == NOTIFY_PROGRESS) {
        state->pView->StepProgress(static_cast<int>(lParam));
    } else if (wParam == NOTIFY_DONE || wParam == NOTIFY_FAILED) {
        state->bFinal = true;
        state->bDone = wParam == NOTIFY_DONE;
        state->nCode = static_cast<int>(lParam);
    }
    return 0;
}

constexpr char kNotifyClass[] = "QuenlixConvertNotify";

class NotifyWindow {
public:
    explicit NotifyWindow(StepState* state)
    {
        static const bool registered = [] {
            WNDCLASSA wc {};
            wc.lpfnWndProc = NotifyProc;
            wc.lpszClassName = kNotifyClass;
            return RegisterClassA(&wc) != 0;
        }();
        if (!registered)
            return;
        m_hWnd = CreateWindowExA(0, kNotifyClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (m_hWnd)
            SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    }
    ~NotifyWindow()
    {
        if (m_hWnd)
            DestroyWindow(m_hWnd);
    }
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Handle() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

// Dispatches whatever is queued, posted or sent.
void DispatchPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// ---- one step -------------------------------------------------------------

// The step's status: kExitOk after NOTIFY_DONE.
int RunStep(const StepInfo& step, ProgressView& view)
{
    std::string error;
    PFN_GETZUVOINTERFACE pfnGet = LoadPlugIn(step.library, error);
    if (pfnGet == nullptr) {
        PrintError(error);
        return kExitNotStarted;
    }
    PlugInInterface pi;
    std::memset(&pi, 0, sizeof pi);
    pfnGet(&pi);
    if (pi.Convert == nullptr) {
        PrintError("the plug-in " + step.name + " offers no conversion");
        return kExitNotStarted;
    }

    StepState state;
    state.pView = &view;
    NotifyWindow window(&state);
    if (window.Handle() == nullptr) {
        PrintError(std::string("cannot create the notification window: ") + QxErrorText(GetLastError()));
        return kExitFailure;
    }

    view.StepStarted(step);
    ConvertRequest request {step.source.c_str(), step.destination.c_str(), window.Handle(), &g_nStopFlag};
    if (pi.Convert(&request) != 1) {
        DispatchPending(); // a plug-in may have posted its refusal
        view.StepEnded(false, FAIL_GENERAL);
        PrintError(step.name + " did not start the conversion of " + step.source);
        return kExitNotStarted;
    }

    // Sent progress must be dispatched while we wait, so the wait is one
    // that dispatches; the timeout lets the view show time and the stop.
    bool bStopShown = false;
    while (!state.bFinal) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        DispatchPending();
        if (StopRequested() && !bStopShown) {
            bStopShown = true;
            view.Stopping();
        }
        if (view.WantsTicks())
            view.Tick();
    }
    view.StepEnded(state.bDone, state.nCode);
    if (state.bDone)
        return kExitOk;
    return FailureCodeStatus(state.nCode);
}

// ---- files ----------------------------------------------------------------

bool Exists(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb {};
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

std::string FormatOf(const std::string& path)
{
    char ext[6] = {};
    GetFileExtension(path.c_str(), ext, 5);
    CString format(ext);
    return format.MakeUpper().GetString();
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
        struct stat st { };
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
        std::vector<std::string> cleanup = intermediates;
        if (!m_bDstExisted)
            cleanup.push_back(files.back());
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
        if (status != kExitOk && !m_bDstExisted)
            RemoveFile(files.back());
        SetCleanupFiles({});

        if (status == kExitOk) {
            message = "converted " + files.front() + " into " + files.back();
        } else if (status == kExitStopped) {
            message = ConvertExitText(kExitStopped);
        } else if (nFailedStep > 0) {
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
