// Dialog views: lookups, the text snapshot and the layout of message boxes.
#include <algorithm>

#include "layout.h"

namespace qx::desktop {

using namespace detail;

namespace {

// MB_* bits (platform values).
constexpr unsigned kTypeMask = 0x0000000F;
constexpr unsigned kIconMask = 0x000000F0;
// These bits hold the zero-based position of the default button, so a type of 0x124 reads as
// Yes/No, question icon, second button as default.
constexpr unsigned kDefMask = 0x00000F00;

struct ButtonSpec {
    int id;
    const char* label;
};

// The order is the left-to-right order on screen, and the default-button bits index into it, so
// reordering a list changes which button becomes the default. Unlisted types get a single OK.
std::vector<ButtonSpec> ButtonsOf(unsigned type)
{
    switch (type & kTypeMask) {
    case 1:
        return {{1, "OK"}, {2, "Cancel"}};
    case 2:
        return {{3, "Abort"}, {4, "Retry"}, {5, "Ignore"}};
    case 3:
        return {{6, "Yes"}, {7, "No"}, {2, "Cancel"}};
    case 4:
        return {{6, "Yes"}, {7, "No"}};
    case 5:
        return {{4, "Retry"}, {2, "Cancel"}};
    case 6:
        return {{2, "Cancel"}, {10, "Try Again"}, {11, "Continue"}};
    default:
        return {{1, "OK"}};
    }
}

// The whole nibble must match: 0x50, for instance, gives no icon rather than a mix of 0x10 and
// 0x40.
MessageIcon IconOf(unsigned type)
{
    switch (type & kIconMask) {
    case 0x10:
        return MessageIcon::Error;
    case 0x20:
        return MessageIcon::Question;
    case 0x30:
        return MessageIcon::Warning;
    case 0x40:
        return MessageIcon::Information;
    default:
        return MessageIcon::None;
    }
}

// Glyphs must stay plain ASCII, because MessageBoxView takes their byte length as their width in
// columns. An empty string means no icon.
const char* GlyphOf(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return "(i)";
    case MessageIcon::Warning:
        return "/!\\";
    case MessageIcon::Error:
        return "(X)";
    case MessageIcon::Question:
        return "(?)";
    case MessageIcon::None:
        break;
    }
    return "";
}

// Longest line a message box shows before it wraps.
constexpr int kMaxTextColumns = 60;

} // namespace

// The pointer refers into the controls vector, so adding or removing controls can invalidate it.
// With duplicate ids the first one wins.
const ControlView* DialogView::Find(int id) const
{
    auto it = std::find_if(controls.begin(), controls.end(), [id](const ControlView& c) { return c.id == id; });
    return it == controls.end() ? nullptr : &*it;
}

const ControlView* DialogView::DefaultButton() const
{
    auto it = std::find_if(controls.begin(), controls.end(),
        [](const ControlView& c) { return c.kind == ControlKind::PushButton && c.isDefault; });
    return it == controls.end() ? nullptr : &*it;
}

std::string RenderText(const DialogView& view)
{
    const Grid g = Layout(view);
    std::string out;
    for (int row = 0; row < g.Height(); ++row) {
        std::string line;
        for (int col = 0; col < g.Width(); ++col) {
            const Cell& cell = g.At(col, row);
            if (cell.ch == 0)
                continue; // right half of a wide character
            line += EncodeUtf8(cell.ch);
            // A mark follows its base character in the output, as Unicode combining order
            // requires.
            if (cell.mark)
                line += EncodeUtf8(cell.mark);
        }
        // Padding is cut per row, but a blank row still yields its newline, so the snapshot keeps
        // the grid's height.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

DialogView MessageBoxView(std::string_view caption, std::string_view text, unsigned type, std::uintptr_t owner)
{
    DialogView v;
    v.kind = DialogKind::MessageBox;
    v.caption = std::string(caption);
    v.owner = owner;
    v.text = std::string(text);
    v.type = type;
    v.icon = IconOf(type);

    // Laid out in cells, stored in dialog units (4 per column, 8 per row).
    const std::vector<std::u32string> lines = Wrap(v.text, kMaxTextColumns);
    // Starting at 1 keeps the label at least one cell wide when the text is empty.
    int textCols = 1;
    for (const std::u32string& l : lines)
        textCols = std::max(textCols, static_cast<int>(l.size()));
    const int textRows = std::max(static_cast<int>(lines.size()), 1);
    const std::string glyph = GlyphOf(v.icon);
    // The extra 2 columns separate the glyph from the text.
    const int iconCols = glyph.empty() ? 0 : static_cast<int>(glyph.size()) + 2;

    const std::vector<ButtonSpec> buttons = ButtonsOf(type);
    // All buttons share one width: the longest label plus 8, but at least 10. Yes/No gives 3 + 8 =
    // 11, so the row takes 2 * 11 + 2 = 24 columns.
    int buttonCols = 10;
    for (const ButtonSpec& b : buttons)
        buttonCols = std::max(buttonCols, static_cast<int>(std::string_view(b.label).size()) + 8);
    const int n = static_cast<int>(buttons.size());
    const int rowCols = n * buttonCols + (n - 1) * 2;
    // The cap stops a long caption from stretching the box past 64 columns plus margins.
    const int captionCols = std::min(static_cast<int>(DecodeUtf8(caption).size()), kMaxTextColumns) + 4;
    const int cols = std::max({iconCols + textCols, rowCols, captionCols}) + 4;
    // One row above the text, one between text and buttons, the button row and one below it.
    const int rows = textRows + 4;
    v.cx = cols * 4;
    v.cy = rows * 8;

    if (!glyph.empty()) {
        ControlView icon;
        icon.kind = ControlKind::Icon;
        icon.text = glyph;
        icon.x = 2 * 4;
        icon.y = 1 * 8;
        icon.cx = static_cast<int>(glyph.size()) * 4;
        icon.cy = 8;
        v.controls.push_back(icon);
    }
    ControlView label;
    label.kind = ControlKind::Static;
    label.noPrefix = true;
    // The label carries the unwrapped text; only its size comes from the wrapped lines.
    label.text = v.text;
    label.x = (2 + iconCols) * 4;
    label.y = 1 * 8;
    label.cx = textCols * 4;
    label.cy = textRows * 8;
    v.controls.push_back(label);

    int def = static_cast<int>((type & kDefMask) >> 8);
    // An index past the last button falls back to the first: 0x200 with Yes/No gives 2, which
    // becomes 0.
    if (def >= n)
        def = 0;
    // Centres the row; cols is at least rowCols + 4, so the left margin is never below 2. With 28
    // columns and a 24-column row, buttons start at columns 2 and 15.
    int col = (cols - rowCols) / 2;
    for (int i = 0; i < n; ++i) {
        ControlView b;
        b.kind = ControlKind::PushButton;
        b.id = buttons[static_cast<size_t>(i)].id;
        b.text = buttons[static_cast<size_t>(i)].label;
        b.isDefault = i == def;
        b.tabStop = true;
        b.x = col * 4;
        b.y = (textRows + 2) * 8;
        b.cx = buttonCols * 4;
        b.cy = 8;
        v.controls.push_back(b);
        col += buttonCols + 2;
    }
    return v;
}

} // namespace qx::desktop
