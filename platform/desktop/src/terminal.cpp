// The terminal renderer: draws the dialog's grid with ncurses, centred, and
// turns keys into the session's acts. One terminal, so one dialog at a time
// owns it; a dialog opened from inside another (same thread) draws over it,
// and the outer one is drawn again when it closes.
#define NCURSES_WIDECHAR 1
#include "terminal.h"

#include <ncursesw/curses.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <mutex>
#include <string>

#include "layout.h"

namespace qx::desktop::detail {

namespace {

// How long a key wait lasts before the dialog's messages are let through.
constexpr int kPollMs = 30;

// A plain recursive mutex polled with try_lock: the sanitizers of this
// toolchain misread the timed kind's unlock as a bad one.
std::recursive_mutex g_terminal;
// Guarded by g_terminal.
int g_depth = 0;
SCREEN* g_screen = nullptr;
std::string g_savedLocale;

// Enters curses mode for the outermost dialog and leaves it after it.
class CursesScope {
public:
    CursesScope()
    {
        if (g_depth > 0) {
            ++g_depth;
            m_ok = true;
            return;
        }
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        g_savedLocale = current ? current : "C";
        // Wide characters need the user's character set, not the C locale.
        if (g_savedLocale == "C" || g_savedLocale == "POSIX")
            std::setlocale(LC_CTYPE, "");
        std::fflush(stdout);
        g_screen = newterm(nullptr, stdout, stdin);
        if (!g_screen) {
            std::setlocale(LC_CTYPE, g_savedLocale.c_str());
            return;
        }
        set_term(g_screen);
        // A terminal that cannot place the cursor (TERM=dumb) would only
        // show garbage: treat it as no terminal at all.
        const char* cup = tigetstr(const_cast<char*>("cup"));
        if (!cup || cup == reinterpret_cast<char*>(-1)) {
            endwin();
            delscreen(g_screen);
            g_screen = nullptr;
            std::setlocale(LC_CTYPE, g_savedLocale.c_str());
            return;
        }
        // Raw: Ctrl-C reaches the dialog as a key and cancels it, instead of
        // killing the program with the terminal still in curses mode.
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(25);
        curs_set(0);
        ++g_depth;
        m_ok = true;
    }
    ~CursesScope()
    {
        if (!m_ok || --g_depth > 0)
            return;
        endwin();
        delscreen(g_screen);
        g_screen = nullptr;
        std::setlocale(LC_CTYPE, g_savedLocale.c_str());
    }
    CursesScope(const CursesScope&) = delete;
    CursesScope& operator=(const CursesScope&) = delete;
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
};

attr_t AttrOf(Attr a)
{
    switch (a) {
    case Attr::Caption:
    case Attr::DefaultButton:
    case Attr::Selected:
        return A_BOLD;
    case Attr::FocusedButton:
        return A_REVERSE | A_BOLD;
    case Attr::FocusedSelected:
    case Attr::Warning:
        return A_REVERSE;
    case Attr::Normal:
    case Attr::Button:
    case Attr::ScrollBar:
        break;
    }
    return A_NORMAL;
}

chtype LineChar(Line l)
{
    switch (l) {
    case Line::Horizontal:
        return ACS_HLINE;
    case Line::Vertical:
        return ACS_VLINE;
    case Line::TopLeft:
        return ACS_ULCORNER;
    case Line::TopRight:
        return ACS_URCORNER;
    case Line::BottomLeft:
        return ACS_LLCORNER;
    case Line::BottomRight:
        return ACS_LRCORNER;
    case Line::None:
        break;
    }
    return ' ';
}

void DrawCell(int y, int x, const Cell& cell)
{
    const attr_t attr = AttrOf(cell.attr);
    if (cell.line != Line::None) {
        mvaddch(y, x, LineChar(cell.line) | attr);
        return;
    }
    const bool narrowOnly = MB_CUR_MAX == 1;
    if (cell.ch == 0) {
        // The right half of a wide character, drawn with it; without wide
        // characters the left half became '?', so this one is blank.
        if (narrowOnly)
            mvaddch(y, x, ' ' | attr);
        return;
    }
    wchar_t wc[3] = {static_cast<wchar_t>(cell.ch), static_cast<wchar_t>(cell.mark), L'\0'};
    if (narrowOnly && cell.ch > 0x7e) {
        wc[0] = L'?';
        wc[1] = L'\0';
    }
    cchar_t cc;
    setcchar(&cc, wc, attr, 0, nullptr);
    mvadd_wch(y, x, &cc);
}

bool IsFocusable(const ControlView& c)
{
    return c.tabStop && c.enabled && (c.kind == ControlKind::PushButton || c.kind == ControlKind::ListBox);
}

class Renderer {
public:
    explicit Renderer(Session& session)
        : m_session(session)
    {
    }

    void Run()
    {
        DialogView view = m_session.View();
        m_focus = InitialFocus(view);
        while (!m_session.Ended()) {
            view = m_session.View();
            KeepTops(view);
            Draw(view);
            wint_t key = 0;
            const auto before = std::chrono::steady_clock::now();
            const int rc = wget_wch(stdscr, &key);
            if (rc == ERR) {
                // A wait that ends at once, time after time, means the
                // terminal is gone (hung up, input closed): give the dialog
                // back rather than spin.
                const bool early = std::chrono::steady_clock::now() - before < std::chrono::milliseconds(kPollMs / 3);
                m_early = early ? m_early + 1 : 0;
                if (m_early >= kEarlyLimit)
                    break;
                m_session.Pump(0);
                continue;
            }
            m_early = 0;
            Handle(view, rc == KEY_CODE_YES, static_cast<int>(key));
            if (!m_session.Ended())
                m_session.Pump(0);
        }
        erase();
        refresh();
    }

private:
    static int InitialFocus(const DialogView& view)
    {
        // A message box starts on its default button, a dialog on its first tab stop.
        for (size_t i = 0; i < view.controls.size(); ++i) {
            const ControlView& c = view.controls[i];
            if (view.kind == DialogKind::MessageBox ? c.isDefault : IsFocusable(c))
                return static_cast<int>(i);
        }
        return -1;
    }

    // List tops live here, so a list scrolls only as far as its selection needs.
    void KeepTops(DialogView& view)
    {
        m_tops.resize(view.controls.size(), 0);
        for (size_t i = 0; i < view.controls.size(); ++i) {
            ControlView& c = view.controls[i];
            if (c.kind != ControlKind::ListBox)
                continue;
            c.topIndex = m_tops[i];
            KeepSelectionVisible(c);
            m_tops[i] = c.topIndex;
        }
        if (m_focus >= static_cast<int>(view.controls.size()))
            m_focus = InitialFocus(view);
    }

    void Draw(const DialogView& view)
    {
        const Grid g = Layout(view, m_focus);
        const int cols = std::max(COLS, 1);
        const int lines = std::max(LINES, 1);
        const bool fits = g.Width() <= cols && g.Height() <= lines;
        int ox = 0, oy = 0; // screen position of grid cell 0,0
        int vx = 0, vy = 0; // first grid cell shown
        const int shownRows = fits ? lines : std::max(lines - 1, 1);
        if (fits) {
            ox = (cols - g.Width()) / 2;
            oy = (lines - g.Height()) / 2;
        } else if (m_focus >= 0) {
            // Follow the focus so what the keys act on stays in view.
            const Rect r = ControlRect(view.controls[static_cast<size_t>(m_focus)]);
            vx = std::clamp(r.col + r.width - cols, 0, std::max(r.col, 0));
            vy = std::clamp(r.row + r.height - shownRows, 0, std::max(r.row, 0));
        }
        erase();
        for (int row = vy; row < g.Height() && row - vy < shownRows; ++row) {
            for (int col = vx; col < g.Width() && col - vx < cols; ++col)
                DrawCell(oy + row - vy, ox + col - vx, g.At(col, row));
        }
        if (!fits) {
            char note[160];
            std::snprintf(note, sizeof note,
                " Terminal %dx%d is too small for this dialog (%dx%d): part of it is shown. ", cols, lines, g.Width(),
                g.Height());
            attron(A_REVERSE);
            mvaddnstr(lines - 1, 0, note, cols);
            attroff(A_REVERSE);
        }
        refresh();
    }

    void MoveFocus(const DialogView& view, int step)
    {
        const int n = static_cast<int>(view.controls.size());
        if (n == 0)
            return;
        int i = m_focus < 0 ? (step > 0 ? -1 : n) : m_focus;
        for (int k = 0; k < n; ++k) {
            i = ((i + step) % n + n) % n;
            if (IsFocusable(view.controls[static_cast<size_t>(i)])) {
                m_focus = i;
                return;
            }
        }
    }

    void MoveSelection(const ControlView& list, int key)
    {
        const int count = static_cast<int>(list.lines.size());
        if (count == 0)
            return;
        const int page = std::max(ListRows(list) - 1, 1);
        int sel = list.selection;
        switch (key) {
        case KEY_UP:
            sel = sel < 0 ? 0 : sel - 1;
            break;
        case KEY_DOWN:
            sel = sel < 0 ? 0 : sel + 1;
            break;
        case KEY_PPAGE:
            sel = sel < 0 ? 0 : sel - page;
            break;
        case KEY_NPAGE:
            sel = sel < 0 ? 0 : sel + page;
            break;
        case KEY_HOME:
            sel = 0;
            break;
        case KEY_END:
            sel = count - 1;
            break;
        default:
            return;
        }
        sel = std::clamp(sel, 0, count - 1);
        if (sel != list.selection)
            m_session.SelectLine(list.id, sel);
    }

    void Handle(const DialogView& view, bool function, int key)
    {
        const ControlView* focused = m_focus >= 0 ? &view.controls[static_cast<size_t>(m_focus)] : nullptr;
        if (function) {
            switch (key) {
            case KEY_BTAB:
                MoveFocus(view, -1);
                return;
            case KEY_LEFT:
            case KEY_RIGHT:
                if (!focused || focused->kind == ControlKind::PushButton)
                    MoveFocus(view, key == KEY_LEFT ? -1 : 1);
                return;
            case KEY_ENTER:
                Enter(focused);
                return;
            default:
                if (focused && focused->kind == ControlKind::ListBox)
                    MoveSelection(*focused, key);
                return;
            }
        }
        switch (key) {
        case '\t':
            MoveFocus(view, 1);
            break;
        case '\r':
        case '\n':
            Enter(focused);
            break;
        case ' ':
            if (focused && focused->kind == ControlKind::PushButton)
                m_session.Press(focused->id);
            break;
        case 27: // Esc
        case 3: // Ctrl-C
            m_session.Press(kIdCancel);
            break;
        default:
            break;
        }
    }

    void Enter(const ControlView* focused)
    {
        if (focused && focused->kind == ControlKind::PushButton)
            m_session.Press(focused->id);
        else
            PressDefault(m_session);
    }

    // Key waits in a row that ended before their time.
    static constexpr int kEarlyLimit = 100;

    Session& m_session;
    int m_early = 0;
    int m_focus = -1;
    std::vector<int> m_tops;
};

} // namespace

bool TerminalAvailable() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

bool RunInTerminal(Session& session)
{
    // Another thread's dialog has the terminal: wait, letting this thread's
    // messages through, so nothing that dialog waits for is held up here.
    std::unique_lock lock(g_terminal, std::defer_lock);
    while (!lock.try_lock()) {
        if (!session.Pump(kPollMs))
            return true;
    }
    CursesScope curses;
    if (!curses.Ok())
        return false;
    timeout(kPollMs);
    Renderer(session).Run();
    return true;
}

} // namespace qx::desktop::detail
