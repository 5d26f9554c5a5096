// Dialog layout in cells: 4 horizontal dialog units a column, 8 vertical
// units a row. Starts floor, ends round, so that two edges half a row apart
// (a list box ending 4 units above its group box) land on distinct rows.
#include "layout.h"

#include <algorithm>
#include <cmath>

#include "text/utf8.h"

namespace qx::desktop::detail {

namespace {

// Floors toward minus infinity, where integer division would cut toward zero: -2 / 4 gives -1
// here, so a control starting left of the client area does not slide into column 0.
int FloorDiv(int v, int d) { return static_cast<int>(std::floor(static_cast<double>(v) / d)); }
// Halves round up: 4 / 8 gives 1, and 186 / 4 = 46.5 gives 47.
int RoundDiv(int v, int d) { return static_cast<int>(std::floor(static_cast<double>(v) / d + 0.5)); }

// Cells of a span of dialog units [start, start + size): at least one.
void Span(int start, int size, int unit, int& first, int& count)
{
    first = FloorDiv(start, unit);
    // The far edge is rounded by itself rather than the size, so controls that share an edge in
    // dialog units share it in cells too. A bottom edge at 144 gives row 18 and one at 148 gives
    // row 19; flooring would put both on 18. A negative size counts as 0.
    const int end = RoundDiv(start + std::max(size, 0), unit);
    count = std::max(end - first, 1);
}

// Only the first row of r is drawn, even when the rectangle is taller.
void DrawButton(Grid& g, const ControlView& c, Rect r, bool focused)
{
    const std::u32string label = DecodeUtf8(StripMnemonics(c.text));
    std::u32string inner = c.isDefault ? U"> " + label + U" <" : label;
    const Attr attr = focused ? Attr::FocusedButton : (c.isDefault ? Attr::DefaultButton : Attr::Button);
    // With fewer than two cells there is no place for both brackets, so the label alone is cut to
    // the width.
    if (r.width < 2) {
        g.Text(r.col, r.row, inner, r.width, attr);
        return;
    }
    const int room = r.width - 2;
    // The default markers give way when they alone make the label overflow. At width 7 the room is
    // 5: "> OK <" needs 6, so plain "OK" is drawn. A label too long even by itself keeps its
    // markers and is cut.
    if (TextWidth(inner) > room && c.isDefault && TextWidth(label) <= room)
        inner = label;
    // An odd spare cell ends up on the right. Text wider than the room starts directly after the
    // bracket, and the limit of room - pad below keeps it off the closing one.
    const int pad = std::max((room - TextWidth(inner)) / 2, 0);
    g.Fill({r.col, r.row, r.width, 1}, attr);
    g.Put(r.col, r.row, U'[', attr);
    g.Text(r.col + 1 + pad, r.row, inner, room - pad, attr);
    g.Put(r.col + r.width - 1, r.row, U']', attr);
}

void DrawGroup(Grid& g, const ControlView& c, Rect r)
{
    g.Box(r);
    const std::string label = c.noPrefix ? c.text : StripMnemonics(c.text);
    // The label starts two columns in and may use width - 4 cells, which leaves a corner and one
    // dash at either end. At width 6 that is a blank and one character; anything narrower keeps an
    // unbroken border.
    if (!label.empty() && r.width > 5)
        g.Text(r.col + 2, r.row, " " + label + " ", r.width - 4);
}

// Templates are laid out for a proportional font, in which a label often
// fits a rectangle that its text overflows in the terminal. A left-aligned
// text of a dialog may therefore run on to the right, up to the next control
// on its rows or the border of the box it sits in.
int RoomToTheRight(const DialogView& view, size_t self, Rect r, int clientRight)
{
    // limit is the first column the text may not use; at the start it is the right side of the
    // frame.
    int limit = clientRight;
    for (size_t j = 0; j < view.controls.size(); ++j) {
        if (j == self)
            continue;
        const Rect q = ControlRect(view.controls[j]);
        const bool rowsMeet = q.row < r.row + r.height && r.row < q.row + q.height;
        // A group box counts as a container only when the text's top-left corner lies within it,
        // left of its right border. Otherwise it is treated below as an ordinary neighbour.
        if (view.controls[j].kind == ControlKind::GroupBox && q.col <= r.col && r.col < q.col + q.width - 1
            && q.row <= r.row && r.row < q.row + q.height) {
            limit = std::min(limit, q.col + q.width - 1);
        } else if (rowsMeet && q.col >= r.col + r.width) {
            // One blank column is kept before a neighbour. Controls that already overlap the
            // text's own rectangle set no limit.
            limit = std::min(limit, q.col - 1);
        }
    }
    // The text never gets less than its own rectangle. At column 3 with width 10 and a neighbour
    // at column 13, the limit is 12 and leaves 9, so 10 is returned.
    return std::max(limit - r.col, r.width);
}

void DrawStatic(Grid& g, const DialogView& view, size_t self, Rect r)
{
    const ControlView& c = view.controls[self];
    const std::string label = c.noPrefix ? c.text : StripMnemonics(c.text);
    int width = r.width;
    // Centred and right-aligned texts are placed by r.width, so only left-aligned ones may widen.
    // Message box texts keep their rectangle too.
    if (c.align == Align::Left && view.kind == DialogKind::Dialog) {
        int longest = 0;
        // The huge width makes Wrap break at newlines only, for texts of ordinary length, so this
        // measures the longest unwrapped line.
        for (const std::u32string& l : Wrap(label, 1 << 20))
            longest = std::max(longest, TextWidth(l));
        if (longest > r.width)
            width = std::min(longest, RoomToTheRight(view, self, r, g.Width() - 1));
    }
    const std::vector<std::u32string> lines = Wrap(label, width);
    // Wrapped lines beyond the control's height are dropped, so a text widens only sideways and
    // never downwards.
    for (int i = 0; i < r.height && i < static_cast<int>(lines.size()); ++i) {
        const std::u32string& line = lines[static_cast<size_t>(i)];
        const int len = TextWidth(line);
        int col = r.col;
        if (c.align == Align::Center)
            col += std::max((r.width - len) / 2, 0);
        else if (c.align == Align::Right)
            col += std::max(r.width - len, 0);
        g.Text(col, r.row + i, line, width);
    }
}

void DrawList(Grid& g, const ControlView& c, Rect r, bool focused)
{
    if (c.border)
        g.Box(r);
    // Scrolling works on a copy, since the caller's view is const. A view whose topIndex does not
    // show the selection is still drawn with it visible.
    ControlView shown = c;
    KeepSelectionVisible(shown);
    const Rect inner = c.border ? Rect {r.col + 1, r.row + 1, r.width - 2, r.height - 2} : r;
    if (inner.width <= 0 || inner.height <= 0)
        return;
    const int count = static_cast<int>(c.lines.size());
    // A bar needs three columns: the gutter, one cell of text and the bar itself.
    const bool bar = c.vscroll && count > inner.height && inner.width > 2;
    const int textWidth = inner.width - (bar ? 1 : 0);
    for (int i = 0; i < inner.height; ++i) {
        const int index = shown.topIndex + i;
        if (index >= count)
            break;
        const bool selected = index == c.selection;
        const Attr attr = selected ? (focused ? Attr::FocusedSelected : Attr::Selected) : Attr::Normal;
        // The highlight covers the whole line up to the scroll bar, not just its text. It goes
        // first because the gutter and text are written over it.
        if (selected)
            g.Fill({inner.col, inner.row + i, textWidth, 1}, attr);
        g.Put(inner.col, inner.row + i, selected ? U'>' : U' ', attr);
        g.Text(inner.col + 1, inner.row + i, c.lines[static_cast<size_t>(index)], textWidth - 1, attr);
    }
    if (!bar)
        return;
    const int col = inner.col + inner.width - 1;
    const int rows = inner.height;
    // A single row has no space for arrows; two rows get both arrows but no track.
    if (rows == 1) {
        g.Put(col, inner.row, U'#', Attr::ScrollBar);
        return;
    }
    g.Put(col, inner.row, U'^', Attr::ScrollBar);
    g.Put(col, inner.row + rows - 1, U'v', Attr::ScrollBar);
    const int track = rows - 2;
    for (int i = 0; i < track; ++i)
        g.Put(col, inner.row + 1 + i, U':', Attr::ScrollBar);
    if (track > 0) {
        const int maxTop = count - rows;
        // Maps topIndex 0 to the first track cell and the last possible top to the last one. With
        // 20 lines in 6 rows, track is 4 and maxTop 14, so topIndex 7 gives 7 * 3 / 14 = 1.5,
        // rounded to cell 2.
        const int thumb = track == 1 ? 0 : RoundDiv(shown.topIndex * (track - 1), std::max(maxTop, 1));
        g.Put(col, inner.row + 1 + thumb, U'#', Attr::ScrollBar);
    }
}

} // namespace

// The clip and the cell vector are built from the clamped members, which works because m_width and
// m_height are declared before them; keep that order in the class.
Grid::Grid(int width, int height)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_clip {0, 0, m_width, m_height}
    , m_cells(static_cast<size_t>(m_width) * static_cast<size_t>(m_height))
{
}

bool Grid::Inside(int col, int row) const
{
    // SetClip accepts any rectangle, so the grid bounds are tested as well as the clip. Index()
    // checks nothing and relies on this.
    return col >= m_clip.col && row >= m_clip.row && col < m_clip.col + m_clip.width && row < m_clip.row + m_clip.height
        && col >= 0 && row >= 0 && col < m_width && row < m_height;
}

void Grid::Put(int col, int row, char32_t ch, Attr attr, Line line)
{
    if (!Inside(col, row))
        return;
    // Control characters would move the terminal's cursor.
    if (ch < 0x20 || ch == 0x7f || (ch >= 0x80 && ch < 0xa0))
        ch = U'?';
    // The whole cell is replaced, so an earlier accent or border marking does not survive under
    // new text.
    m_cells[Index(col, row)] = Cell {ch, 0, line, attr};
}

// Cells that fall outside the clip still count as used, so text starting left of it keeps its
// columns and shows only its visible part.
int Grid::Text(int col, int row, std::u32string_view text, int maxWidth, Attr attr)
{
    int used = 0;
    int last = -1; // column of the last character put
    for (char32_t ch : text) {
        const int w = CharWidth(ch);
        if (w == 0) {
            // An accent goes on the character before it in the same call; with none before it, it
            // is dropped.
            if (last >= 0 && Inside(last, row))
                m_cells[Index(last, row)].mark = ch;
            continue;
        }
        // A wide character with just one cell left ends the text instead of being split.
        if (used + w > maxWidth)
            break;
        if (w == 2 && !(Inside(col + used, row) && Inside(col + used + 1, row))) {
            // Half a wide character would spill over whatever is beside it.
            Put(col + used, row, U' ', attr);
            Put(col + used + 1, row, U' ', attr);
        } else {
            Put(col + used, row, ch, attr);
            // The right half is stored directly because Put() would turn its 0 into '?'.
            if (w == 2 && Inside(col + used + 1, row))
                m_cells[Index(col + used + 1, row)] = Cell {0, 0, Line::None, attr};
        }
        last = col + used;
        used += w;
    }
    return used;
}

int Grid::Text(int col, int row, std::string_view utf8, int maxWidth, Attr attr)
{
    // The decoded string is a temporary that lives until the inner call returns, so the view into
    // it stays valid.
    return Text(col, row, std::u32string_view(DecodeUtf8(utf8)), maxWidth, attr);
}

// Touches only border cells, leaving the interior as it was. Corners come last, so a box one cell
// wide or high still ends in '+'.
void Grid::Box(Rect r)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    const int right = r.col + r.width - 1;
    const int bottom = r.row + r.height - 1;
    for (int c = r.col + 1; c < right; ++c) {
        Put(c, r.row, U'-', Attr::Normal, Line::Horizontal);
        Put(c, bottom, U'-', Attr::Normal, Line::Horizontal);
    }
    for (int row = r.row + 1; row < bottom; ++row) {
        Put(r.col, row, U'|', Attr::Normal, Line::Vertical);
        Put(right, row, U'|', Attr::Normal, Line::Vertical);
    }
    Put(r.col, r.row, U'+', Attr::Normal, Line::TopLeft);
    Put(right, r.row, U'+', Attr::Normal, Line::TopRight);
    Put(r.col, bottom, U'+', Attr::Normal, Line::BottomLeft);
    Put(right, bottom, U'+', Attr::Normal, Line::BottomRight);
}

void Grid::Fill(Rect r, Attr attr)
{
    for (int row = r.row; row < r.row + r.height; ++row) {
        for (int c = r.col; c < r.col + r.width; ++c)
            Put(c, row, U' ', attr);
    }
}

// Beyond any screen; an absurd template size is clipped to it rather than
// allocated.
constexpr int kMaxColumns = 1024;
constexpr int kMaxRows = 512;

// The limits apply to the client area and the frame adds two, so the smallest grid is 3 cells
// across and the clip inside the frame is never empty.
int GridWidth(const DialogView& view) { return std::clamp(RoundDiv(view.cx, 4), 1, kMaxColumns) + 2; }
int GridHeight(const DialogView& view) { return std::clamp(RoundDiv(view.cy, 8), 1, kMaxRows) + 2; }

Rect ControlRect(const ControlView& c)
{
    Rect r;
    Span(c.x, c.cx, 4, r.col, r.width);
    Span(c.y, c.cy, 8, r.row, r.height);
    // Span() counts client cells; the shift by one steps over the frame.
    r.col += 1;
    r.row += 1;
    return r;
}

int ListRows(const ControlView& list)
{
    const Rect r = ControlRect(list);
    // At least 1, so that paging and scrolling have a usable step even for a bordered list two
    // rows high, in which DrawList() shows no lines.
    return std::max(list.border ? r.height - 2 : r.height, 1);
}

void KeepSelectionVisible(ControlView& list)
{
    const int rows = ListRows(list);
    const int count = static_cast<int>(list.lines.size());
    if (list.selection >= 0 && list.selection < count) {
        if (list.selection < list.topIndex)
            list.topIndex = list.selection;
        else if (list.selection >= list.topIndex + rows)
            list.topIndex = list.selection - rows + 1;
    }
    // Pulls the top back after the list got shorter. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    list.topIndex = std::clamp(list.topIndex, 0, std::max(count - rows, 0));
}

Grid Layout(const DialogView& view, int focus)
{
    Grid g(GridWidth(view), GridHeight(view));
    g.Box({0, 0, g.Width(), g.Height()});
    if (!view.caption.empty() && g.Width() > 4)
        g.Text(2, 0, " " + view.caption + " ", g.Width() - 4, Attr::Caption);
    // Set after the frame and caption are drawn, so no control can write over them. Controls are
    // drawn in tab order, so where two overlap the later one shows.
    g.SetClip({1, 1, g.Width() - 2, g.Height() - 2});
    for (size_t i = 0; i < view.controls.size(); ++i) {
        const ControlView& c = view.controls[i];
        const Rect r = ControlRect(c);
        const bool focused = static_cast<int>(i) == focus;
        switch (c.kind) {
        case ControlKind::PushButton:
            DrawButton(g, c, r, focused);
            break;
        case ControlKind::GroupBox:
            DrawGroup(g, c, r);
            break;
        case ControlKind::Static:
            DrawStatic(g, view, i, r);
            break;
        case ControlKind::ListBox:
            DrawList(g, c, r, focused);
            break;
        case ControlKind::Icon:
            g.Text(r.col, r.row, c.text, r.width);
            break;
        }
    }
    return g;
}

// A terminal may have no glyph for U+FFFD.
std::u32string DecodeUtf8(std::string_view s) { return qx::text::Utf8ToUtf32(s, U'?'); }

std::string EncodeUtf8(char32_t ch)
{
    std::string out;
    qx::text::AppendUtf8(out, ch);
    return out;
}

// Working on bytes is enough, as '&' never occurs inside a multi-byte UTF-8 sequence. "Save &&
// E&xit" becomes "Save & Exit"; a lone '&' at the end disappears.
std::string StripMnemonics(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        }
    }
    return out;
}

// Widths come from fixed tables, so a layout does not depend on the process locale. Anything in
// neither table takes one cell, control characters included, which matches the '?' that
// Grid::Put() stores for them.
int CharWidth(char32_t ch)
{
    struct Range {
        char32_t first, last;
    };
    // Combining accents, and the East Asian wide and full-width blocks.
    static constexpr Range kCombining[]
        = {{0x0300, 0x036F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}};
    static constexpr Range kWide[] = {{0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    for (const Range& r : kCombining) {
        if (ch >= r.first && ch <= r.last)
            return 0;
    }
    for (const Range& r : kWide) {
        if (ch >= r.first && ch <= r.last)
            return 2;
    }
    return 1;
}

int TextWidth(std::u32string_view text)
{
    int w = 0;
    for (char32_t ch : text)
        w += CharWidth(ch);
    return w;
}

std::vector<std::u32string> Wrap(std::string_view utf8, int width)
{
    std::vector<std::u32string> lines;
    // No width gives no lines, while an empty text with a positive width gives one empty line.
    if (width <= 0)
        return lines;
    const std::u32string text = DecodeUtf8(utf8);
    size_t start = 0;
    // The <= lets a text ending in '\n' produce a last empty line.
    while (start <= text.size()) {
        size_t end = text.find(U'\n', start);
        if (end == std::u32string::npos)
            end = text.size();
        std::u32string para = text.substr(start, end - start);
        if (!para.empty() && para.back() == U'\r')
            para.pop_back();
        // Greedy word wrap by cells; a word longer than the width is cut.
        do {
            size_t fit = 0; // characters that fit in width cells
            for (int w = 0; fit < para.size(); ++fit) {
                w += CharWidth(para[fit]);
                if (w > width)
                    break;
            }
            if (fit == para.size()) {
                lines.push_back(para);
                break;
            }
            // The search includes the character at fit, so words that exactly fill the width stay
            // together: "one two three" at width 7 has its space at 7 and gives "one two", then
            // "three". The space itself is dropped.
            size_t cut = para.rfind(U' ', fit);
            size_t next = cut + 1;
            // With no space, or only a leading one that would give an empty line, the cut falls at
            // the cell limit. Taking at least one character keeps the loop moving when a wide
            // character meets a width of 1.
            if (cut == std::u32string::npos || cut == 0) {
                cut = std::max<size_t>(fit, 1);
                next = cut;
            }
            lines.push_back(para.substr(0, cut));
            para = para.substr(next);
        } while (!para.empty());
        start = end + 1;
    }
    return lines;
}

} // namespace qx::desktop::detail
