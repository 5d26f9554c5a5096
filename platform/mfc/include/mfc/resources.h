// A module's resources: dialog templates, icons and strings, as constant data.
//
// Each module describes its resources once, in one source file, and hands
// the table to QX_MODULE (mfc/module.h). The class library finds a resource
// only in the table of the module whose state is current, so two modules
// may both have a dialog 1000 without meeting.
//
// Positions and sizes are in dialog units, as in a resource script: the
// terminal shows 4 horizontal units per column and 8 vertical units per row.
// Everything here is a literal type, so a whole table can be constexpr:
//
//   constexpr QxDlgControl kAboutControls[] = {
//       QxDefPushButton("OK", IDOK, 29, 31, 50, 14),
//       QxLText("Enjoy your self!", IDC_STATIC, 1, 2, 103, 26),
//   };
//   constexpr QxDlgTemplate kDialogs[] = {
//       {8001, "About", 0, 0, 107, 52, kQxModalDialogStyle, "Microsoft Sans Serif", 8, kAboutControls},
//   };
//   constexpr QxResourceTable kResources = {kDialogs, {}, {}};
//   QX_MODULE("Omnidec", &kResources)
//
// The table and every text it points at must outlive the module (static
// storage); nothing here is copied or freed by the class library.
#pragma once

#include <span>

#include "win32/types.h"
#include "win32/user32.h"

#define IDC_STATIC (-1)

// Window classes of the controls a template can hold.
#define QX_CLASS_BUTTON "BUTTON"
#define QX_CLASS_STATIC "STATIC"
#define QX_CLASS_LISTBOX "LISTBOX"

// List-box styles a template may need beyond those of user32.h.
#ifndef LBS_NOINTEGRALHEIGHT
#define LBS_NOINTEGRALHEIGHT 0x0100L
#endif
#ifndef LBS_DISABLENOSCROLL
#define LBS_DISABLENOSCROLL 0x1000L
#endif

// A modal-frame popup with caption and system menu, the usual dialog style.
inline constexpr DWORD kQxModalDialogStyle
    = static_cast<DWORD>(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);

struct QxDlgControl {
    int id; // IDC_STATIC for controls nobody addresses
    LPCSTR className; // QX_CLASS_BUTTON, QX_CLASS_STATIC, QX_CLASS_LISTBOX
    LPCSTR text; // may hold '\n'; null is empty
    short x, y, cx, cy; // dialog units, relative to the dialog's client area
    DWORD style; // WS_*, BS_*, SS_*, LBS_* bits; WS_CHILD | WS_VISIBLE implied
    UINT iconId; // icon resource shown by an SS_ICON static; 0 otherwise
};

struct QxDlgTemplate {
    UINT id;
    LPCSTR caption;
    short x, y, cx, cy; // dialog units
    DWORD style; // DS_*, WS_* bits
    LPCSTR fontName; // kept for the record; the terminal has one font
    WORD pointSize;
    std::span<const QxDlgControl> controls; // in tab order, as in a script
};

// An icon, as the terminal shows it: a short glyph such as "(i)".
struct QxIconResource {
    UINT id;
    LPCSTR glyph;
};

struct QxStringResource {
    UINT id;
    LPCSTR text;
};

struct QxResourceTable {
    std::span<const QxDlgTemplate> dialogs;
    std::span<const QxIconResource> icons;
    std::span<const QxStringResource> strings;

    constexpr const QxDlgTemplate* FindDialog(UINT id) const
    {
        for (const QxDlgTemplate& d : dialogs) {
            if (d.id == id)
                return &d;
        }
        return nullptr;
    }
    constexpr const QxIconResource* FindIcon(UINT id) const
    {
        for (const QxIconResource& i : icons) {
            if (i.id == id)
                return &i;
        }
        return nullptr;
    }
    constexpr LPCSTR FindString(UINT id) const
    {
        for (const QxStringResource& s : strings) {
            if (s.id == id)
                return s.text;
        }
        return nullptr;
    }
};

// Controls by the names of a resource script. Each gives the script's
// default style plus the bits in extraStyle.
constexpr QxDlgControl QxPushButton(LPCSTR text, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_BUTTON, text, x, y, cx, cy, static_cast<DWORD>(BS_PUSHBUTTON | WS_TABSTOP) | extraStyle, 0};
}
constexpr QxDlgControl QxDefPushButton(LPCSTR text, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_BUTTON, text, x, y, cx, cy, static_cast<DWORD>(BS_DEFPUSHBUTTON | WS_TABSTOP) | extraStyle, 0};
}
constexpr QxDlgControl QxGroupBox(LPCSTR text, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_BUTTON, text, x, y, cx, cy, static_cast<DWORD>(BS_GROUPBOX) | extraStyle, 0};
}
constexpr QxDlgControl QxLText(LPCSTR text, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_STATIC, text, x, y, cx, cy, static_cast<DWORD>(SS_LEFT | WS_GROUP) | extraStyle, 0};
}
constexpr QxDlgControl QxCText(LPCSTR text, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_STATIC, text, x, y, cx, cy, static_cast<DWORD>(SS_CENTER | WS_GROUP) | extraStyle, 0};
}
constexpr QxDlgControl QxRText(LPCSTR text, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_STATIC, text, x, y, cx, cy, static_cast<DWORD>(SS_RIGHT | WS_GROUP) | extraStyle, 0};
}
// An icon control showing icon resource iconId; cx and cy are kept as given.
constexpr QxDlgControl QxIcon(UINT iconId, int id, short x, short y, short cx, short cy, DWORD extraStyle = 0)
{
    return {id, QX_CLASS_STATIC, nullptr, x, y, cx, cy, static_cast<DWORD>(SS_ICON) | extraStyle, iconId};
}
// LISTBOX in a script defaults to LBS_NOTIFY | WS_BORDER | WS_VSCROLL (no LBS_SORT here: give it when wanted).
constexpr QxDlgControl QxListBox(
    int id, short x, short y, short cx, short cy, DWORD style = LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP)
{
    return {id, QX_CLASS_LISTBOX, nullptr, x, y, cx, cy, style, 0};
}
