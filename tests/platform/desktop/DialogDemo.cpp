// A sample dialog: group box, static text, icon, a list box and OK/Cancel.
//
//   dialogdemo               shows it in the terminal (arrows, Tab, Enter, Esc)
//   dialogdemo --snapshot    prints it as text instead
//   dialogdemo --message     shows a message box after the dialog
//
// After the dialog it prints "result=<n> line=<chosen line>".
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/automation.h"
#include "mfc/mfc.h"

namespace {

// Builds one modal dialog from constexpr resource tables and runs it once, with --snapshot under
// an automation callback that prints the rendered view and cancels. The tables are registered for
// this module, and main switches to the module's state before it makes the dialog, so that
// template 1000 can be found. OnInitDialog fills the list, OnOK copies the selected line into
// m_chosen, and main prints that member after DoModal has returned.
constexpr int kListId = 1006;
constexpr UINT kDemoDialog = 1000;
constexpr UINT kDemoIcon = 3;

constexpr QxDlgControl kControls[] = {
    QxDefPushButton("OK", IDOK, 14, 146, 50, 14),
    QxPushButton("Cancel", IDCANCEL, 122, 146, 50, 14),
    QxGroupBox("Sample", IDC_STATIC, 4, 4, 204, 137),
    QxIcon(kDemoIcon, IDC_STATIC, 8, 14, 12, 8),
    QxLText("Pick a &line:", IDC_STATIC, 24, 15, 68, 8),
    QxListBox(kListId, 9, 27, 192, 110, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
};
constexpr QxDlgTemplate kDialogs[] = {
    {kDemoDialog, "Dialog demo", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kControls},
};
constexpr QxIconResource kIcons[] = {{kDemoIcon, "(i)"}};
constexpr QxResourceTable kResources = {kDialogs, kIcons, {}};

class CDemoDialog : public CDialog {
public:
    CDemoDialog()
        : CDialog(kDemoDialog)
    {
    }

    BOOL OnInitDialog() override
    {
        // The base call runs the data exchange that binds m_list to its window, so it comes before
        // the first AddString.
        CDialog::OnInitDialog();
        for (int i = 1; i <= 30; ++i) {
            CString line;
            line.Format("Line %02d - %d kbps", i, 8 * i);
            m_list.AddString(line);
        }
        m_list.AddString("日本語のファイル名.mp3 - 128 kbps");
        m_list.AddString("A very long line that goes on well past the right edge of the list box, and is clipped");
        m_list.SetCurSel(0);
        return TRUE;
    }
    void OnOK() override
    {
        // Copied before the base OnOK ends the dialog, while the list still has its lines. Cancel
        // skips this, so m_chosen stays empty.
        m_list.GetText(m_list.GetCurSel(), m_chosen);
        CDialog::OnOK();
    }

    CString m_chosen;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, kListId, m_list);
    }

private:
    CListBox m_list;
};

} // namespace

QX_MODULE("dialogdemo", &kResources)

int main(int argc, char** argv)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    bool snapshot = false, message = false;
    for (int i = 1; i < argc; ++i) {
        snapshot = snapshot || std::strcmp(argv[i], "--snapshot") == 0;
        message = message || std::strcmp(argv[i], "--message") == 0;
    }
    // Declared at this level because its address stays registered until the SetAutomation(nullptr)
    // below.
    qx::desktop::CallbackAutomation printer([](qx::desktop::Session& s) {
        std::fputs(qx::desktop::RenderText(s.View()).c_str(), stdout);
        s.Close(IDCANCEL);
    });
    if (snapshot)
        qx::desktop::SetAutomation(&printer);

    CDemoDialog dialog;
    const INT_PTR result = dialog.DoModal();
    // With both flags the printer is still registered here, so the box is printed as text too.
    if (message)
        AfxMessageBox("The dialog is closed.\nThis box has one button.", MB_OK | MB_ICONINFORMATION);
    qx::desktop::SetAutomation(nullptr);
    std::printf("result=%d line=%s\n", static_cast<int>(result), dialog.m_chosen.GetString());
    return 0;
}
