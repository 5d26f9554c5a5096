// The character grid a dialog is drawn into, shared by the text snapshot and
// the terminal renderer so both show the same layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop/dialog.h"

namespace qx::desktop::detail {

// Platform values the desktop acts on (it cannot include user32).
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

enum class Line : unsigned char { None, Horizontal, Vertical, TopLeft, TopRight, BottomLeft, BottomRight };

enum class Attr : unsigned char {
    Normal,
    Caption,
    Button,
    DefaultButton,
    FocusedButton,
    Selected, // selected line of a list without the focus
    FocusedSelected, // selected line of the focused list
    ScrollBar,
    Warning, // the renderer's own notes
};

// One character cell. A wide character (most CJK) fills two: its own, then
// one with ch == 0 that shows nothing. A combining accent rides on the cell
// before it (one per cell; more are dropped).
struct Cell {
    char32_t ch = U' ';
    char32_t mark = 0;
    Line line = Line::None;
    Attr attr = Attr::Normal;
};

// A rectangle of cells: column, row, width, height.
struct Rect {
    int col = 0, row = 0, width = 0, height = 0;
};

class Grid {
public:
    Grid(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const Cell& At(int col, int row) const { return m_cells[Index(col, row)]; }

    // Writes are clipped to the clip rectangle (the whole grid at first).
    void SetClip(Rect clip) { m_clip = clip; }
    // One narrow character.
    void Put(int col, int row, char32_t ch, Attr attr = Attr::Normal, Line line = Line::None);
    // Text on one row, at most maxWidth cells; returns the cells used.
    int Text(int col, int row, std::u32string_view text, int maxWidth, Attr attr = Attr::Normal);
    int Text(int col, int row, std::string_view utf8, int maxWidth, Attr attr = Attr::Normal);
    void Box(Rect r);
    void Fill(Rect r, Attr attr);
    bool Inside(int col, int row) const;

private:
    int m_width, m_height;
    Rect m_clip;
    std::vector<Cell> m_cells; // row by row
    size_t Index(int col, int row) const
    {
        return static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(col);
    }
};

// The grid of a dialog: frame with caption, then every control. focus is an
// index into view.controls (-1: none) and changes only attributes.
Grid Layout(const DialogView& view, int focus = -1);
// Grid size of a dialog, frame included.
int GridWidth(const DialogView& view);
int GridHeight(const DialogView& view);
// A control's cells in grid coordinates (frame included).
Rect ControlRect(const ControlView& control);
// Lines a list box shows at once.
int ListRows(const ControlView& list);
// Moves topIndex the least needed to keep the selection visible, within range.
void KeepSelectionVisible(ControlView& list);

std::u32string DecodeUtf8(std::string_view s);
std::string EncodeUtf8(char32_t ch);
// The shown text of a label: '&' mnemonics removed, "&&" is one '&'.
std::string StripMnemonics(std::string_view text);
// Cells a character takes: 0 for a combining accent, 2 for a wide one.
int CharWidth(char32_t ch);
int TextWidth(std::u32string_view text);
// Breaks text into lines of at most width cells at '\n' and between words.
std::vector<std::u32string> Wrap(std::string_view utf8, int width);

} // namespace qx::desktop::detail
