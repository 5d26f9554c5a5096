// A plug-in on the skeleton whose job the test drives, built into several
// libraries by compile definitions:
//   FIXTURE_TITLE   "FixAaaWav"       module name and name of its control files
//   FIXTURE_PAIRS   "aaa:wav"         its format pairs
//   FIXTURE_RIPPER  1 or 0            the ripper's choices, else the graph plug-ins'
//   FIXTURE_ABOUT   1 or 0            whether it has an About entry
//   FIXTURE_DIALOG  1 or 0            Config shows a dialog with a list, About a message box
//
// The job reads $QX_FIXTURE_DIR/<title>.ctl, lines of key=value:
//   progress=10,20,50  percentages to report, in order (default 0,50)
//   send=1             report by SendMessageA (while the window exists), else post
//   sleep=MS           pause after each report, polling the stop flag
//   wait=stop          after the reports, wait until the stop flag holds 1
//   wait=ignore        after the reports, wait two minutes whatever the flag says
//   result=N           what the job returns when not stopped (default 0)
//   keep=1             leave the partial destination when stopped
//   write=0            write no destination at all; write=empty: an empty one
//   block=PATH         after the reports, open PATH and read it to its end
//                      (a FIFO nobody writes blocks there for good)
//   gate=PATH          after the reports, wait until PATH exists (a stop ends it)
// It writes the source's bytes plus "<title>\n" to the destination (a
// missing source reads as empty), appends "<src>\t<dst>\tcom=<0|1>" to
// <title>.log and creates <title>.started when it begins. Config and About
// write the module name that is current into <title>.config / .about; with
// FIXTURE_DIALOG, Config adds "result=<DoModal> chosen=<line>" and About
// "owner=<0|1>" (whether it got a window to own its box).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlugInSkeleton.h"
#include "mfc/module.h"
#include "win32/kernel32.h"
#include "win32/ole32.h"
#include "win32/user32.h"

#if FIXTURE_DIALOG
#include "mfc/resources.h"
#include "mfc/window.h"

namespace {
constexpr int IDC_LINES = 1001;
constexpr QxDlgControl kConfigControls[] = {
    QxLText("Pick a line:", IDC_STATIC, 7, 7, 100, 8),
    QxListBox(IDC_LINES, 7, 18, 100, 40),
    QxDefPushButton("OK", IDOK, 7, 62, 45, 14),
    QxPushButton("Cancel", IDCANCEL, 62, 62, 45, 14),
};
constexpr QxDlgTemplate kDialogs[] = {
    {1000, "Fixture Config", 0, 0, 114, 83, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kConfigControls},
};
constexpr QxResourceTable kResources = {kDialogs, {}, {}};
} // namespace

QX_MODULE(FIXTURE_TITLE, &kResources)
#else
QX_MODULE(FIXTURE_TITLE, nullptr)
#endif

namespace {

struct Control {
    std::vector<int> progress {0, 50};
    bool bSend = false;
    int nSleepMs = 0;
    bool bWaitForStop = false;
    bool bIgnoreStop = false;
    int nResult = 0;
    bool bKeep = false;
    bool bWrite = true;
    bool bEmpty = false;
    std::string block;
    std::string gate;
};

std::string FixturePath(const char* suffix)
{
    const char* dir = std::getenv("QX_FIXTURE_DIR");
    return std::string(dir ? dir : ".") + "/" + FIXTURE_TITLE + suffix;
}

Control ReadControl()
{
    Control c;
    std::ifstream in(FixturePath(".ctl"));
    std::string line;
    while (std::getline(in, line)) {
        std::string::size_type eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "progress") {
            c.progress.clear();
            std::stringstream ss(value);
            std::string item;
            while (std::getline(ss, item, ','))
                c.progress.push_back(std::atoi(item.c_str()));
        } else if (key == "send") {
            c.bSend = value == "1";
        } else if (key == "sleep") {
            c.nSleepMs = std::atoi(value.c_str());
        } else if (key == "wait") {
            c.bWaitForStop = value == "stop";
            c.bIgnoreStop = value == "ignore";
        } else if (key == "result") {
            c.nResult = std::atoi(value.c_str());
        } else if (key == "keep") {
            c.bKeep = value == "1";
        } else if (key == "write") {
            c.bWrite = value != "0";
            c.bEmpty = value == "empty";
        } else if (key == "block") {
            c.block = value;
        } else if (key == "gate") {
            c.gate = value;
        }
    }
    return c;
}

void AppendLine(const std::string& path, const std::string& line)
{
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

// Whether COM is initialised on this thread: creating an unknown class says so.
bool ComReady()
{
    static constexpr GUID kNoSuchClass = {0x5eed0001, 0x0, 0x0, {0, 0, 0, 0, 0, 0, 0, 1}};
    void* pv = nullptr;
    return CoCreateInstance(kNoSuchClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv) != CO_E_NOTINITIALIZED;
}

// Pauses for ms milliseconds in small slices; true when a stop came meanwhile.
bool PauseUnlessStopped(int ms, const int* pnStopFlag)
{
    for (int waited = 0; waited < ms; waited += 2) {
        if (StopRequested(pnStopFlag))
            return true;
        Sleep(2);
    }
    return StopRequested(pnStopFlag);
}

int Stopped(const Control& c, const char* pszDstFile)
{
    if (!c.bKeep)
        std::remove(pszDstFile);
    return 1;
}

int FixtureJob(const char* pszSrcFile, const char* pszDstFile, HWND hNotifyWnd, int* pnStopFlag)
{
    Control c = ReadControl();
    AppendLine(FixturePath(".log"), std::string(pszSrcFile) + "\t" + pszDstFile + "\tcom=" + (ComReady() ? "1" : "0"));
    AppendLine(FixturePath(".started"), "");
    // A plug-in that does not stop must not notice a stop that comes early.
    if (c.bIgnoreStop)
        pnStopFlag = nullptr;
    if (StopRequested(pnStopFlag))
        return 1;

    std::ifstream in(pszSrcFile, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    if (c.bWrite) {
        std::ofstream out(pszDstFile, std::ios::binary | std::ios::trunc);
        if (!c.bEmpty)
            out << data.str() << FIXTURE_TITLE << "\n";
    }

    for (int percent : c.progress) {
        if (c.bSend) {
            if (IsWindow(hNotifyWnd))
                SendMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, percent);
        } else {
            PostMessageA(hNotifyWnd, WM_CONVERT_NOTIFY, NOTIFY_PROGRESS, percent);
        }
        if (PauseUnlessStopped(c.nSleepMs, pnStopFlag))
            return Stopped(c, pszDstFile);
    }
    if (!c.block.empty()) {
        // The host's stop signal may land on this thread: a read that is
        // interrupted goes on, as a stuck one would.
        int fd = -1;
        while ((fd = ::open(c.block.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) { }
        char buf[4096];
        for (ssize_t n = 1; fd >= 0 && (n > 0 || (n < 0 && errno == EINTR));)
            n = ::read(fd, buf, sizeof buf);
        if (fd >= 0)
            ::close(fd);
    }
    if (!c.gate.empty()) {
        // A test that forgets to open the gate still ends, with a failure.
        for (int waited = 0; !std::ifstream(c.gate); waited += 10) {
            if (waited > 120000)
                return -1;
            if (PauseUnlessStopped(10, pnStopFlag))
                return Stopped(c, pszDstFile);
        }
    }
    if (c.bIgnoreStop) {
        Sleep(120000);
        return -1;
    }
    if (c.bWaitForStop) {
        // A test that forgets to stop still ends, with a failure.
        if (!PauseUnlessStopped(120000, pnStopFlag))
            return -1;
        return Stopped(c, pszDstFile);
    }
    return c.nResult;
}

#if FIXTURE_DIALOG
class CLinesDialog : public CDialog {
public:
    explicit CLinesDialog(CWnd* pParent)
        : CDialog(1000, pParent)
    {
    }
    CString m_strChosen;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_LINES, m_list);
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        for (const char* line : {"Line A", "Line B", "Line C"})
            m_list.AddString(line);
        m_list.SetCurSel(0);
        return TRUE;
    }
    void OnOK() override
    {
        int nSel = m_list.GetCurSel();
        if (nSel >= 0)
            m_list.GetText(nSel, m_strChosen);
        CDialog::OnOK();
    }

private:
    CListBox m_list;
};

void FixtureConfig(CWnd* pParent)
{
    AppendLine(FixturePath(".config"), AfxGetModuleState()->m_lpszModuleName);
    CLinesDialog dlg(pParent);
    INT_PTR nResult = dlg.DoModal();
    AppendLine(FixturePath(".config"), "result=" + std::to_string(nResult) + " chosen=" + dlg.m_strChosen.GetString());
}

void FixtureAbout(CWnd* pParent)
{
    HWND hOwner = QxSafeHwnd(pParent);
    AppendLine(FixturePath(".about"),
        std::string(AfxGetModuleState()->m_lpszModuleName) + " owner=" + (IsWindow(hOwner) ? "1" : "0"));
    MessageBoxA(hOwner, "Fixture about text\nsecond line", "Fixture", MB_OK | MB_ICONINFORMATION);
}
#else
void FixtureConfig(CWnd*) { AppendLine(FixturePath(".config"), AfxGetModuleState()->m_lpszModuleName); }

void FixtureAbout(CWnd*) { AppendLine(FixturePath(".about"), AfxGetModuleState()->m_lpszModuleName); }
#endif

} // namespace

const PlugInSkeleton g_PlugIn = {
    .pszFormatPairs = FIXTURE_PAIRS,
    .pszDescription = "Fixture " FIXTURE_TITLE,
    .pszName = FIXTURE_TITLE,
    .pfnConfig = FixtureConfig,
    .pfnAbout = FIXTURE_ABOUT ? FixtureAbout : nullptr,
    .pfnJob = FixtureJob,
    .nWorkerCom = FIXTURE_RIPPER ? WORKER_NO_COM : WORKER_COM,
    .nWorkerEnd = FIXTURE_RIPPER ? WORKER_AFX_END_THREAD : WORKER_RETURNS,
    .nStartFailure = FIXTURE_RIPPER ? START_FAILURE_POSTS : START_FAILURE_SILENT,
    .nResultTable = FIXTURE_RIPPER ? RESULTS_RIPPER : RESULTS_GRAPH,
};
