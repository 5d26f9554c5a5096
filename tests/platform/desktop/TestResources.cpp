/*
 * Builds the test program's own resources as constant tables nested in steps: control arrays go
 * into dialog templates, then templates, icons and strings into one table, which the last line
 * hands to the module named dialogs_test. The snapshot tests compare against these texts and
 * positions, so a change here changes the layouts they expect.
 */
#include "TestResources.h"

namespace {

constexpr QxDlgControl kQualityControls[] = {
    QxDefPushButton("OK", IDOK, 14, 146, 50, 14),
    QxPushButton("Cancel", IDCANCEL, 122, 146, 50, 14),
    QxGroupBox("WMA Config", IDC_STATIC, 4, 4, 204, 137),
    QxLText("Select audio quality:", IDC_STATIC, 8, 15, 68, 8),
    QxListBox(kQualityList, 9, 27, 192, 110, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP),
};

// A doubled "&&" shows as one '&'; a single one would mark a mnemonic.
constexpr QxDlgControl kAboutControls[] = {
    QxDefPushButton("OK", IDOK, 65, 60, 50, 14),
    QxIcon(kAboutIcon, kAboutIcon, 6, 25, 20, 20),
    QxLText("This is a sample about text that is long enough to wrap over lines.", IDC_STATIC, 30, 5, 148, 27),
    QxCText("Tom && Jerry\nexample.org", IDC_STATIC, 41, 36, 99, 17),
};

constexpr QxDlgControl kLongListControls[] = {
    QxListBox(kQualityList, 4, 4, 100, 50),
    QxDefPushButton("&OK", IDOK, 4, 60, 40, 14),
};

constexpr QxDlgTemplate kDialogs[] = {
    {kQualityDialog, "Wave to WMA Config", 0, 0, 211, 165, kQxModalDialogStyle, "Microsoft Sans Serif", 8,
        kQualityControls},
    {kAboutDialog, "About", 0, 0, 182, 79, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kAboutControls},
    {kLongListDialog, "Long", 0, 0, 108, 80, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kLongListControls},
};

constexpr QxIconResource kIcons[] = {{kAboutIcon, "(i)"}};
constexpr QxStringResource kStrings[] = {{kHelloString, "Hello from the test module"}};

} // namespace

// constexpr alone would keep this name local to the file; the extern declaration in the included
// header is what lets other files refer to it.
constexpr QxResourceTable kTestResources = {kDialogs, kIcons, kStrings};

QX_MODULE("dialogs_test", &kTestResources)
