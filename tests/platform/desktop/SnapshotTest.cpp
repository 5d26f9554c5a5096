// Text snapshots: every control at the cell its dialog units give, and the
// whole layout of a dialog and a message box against kept references.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "TestResources.h"
#include "desktop/automation.h"

using namespace qx::desktop;

namespace {

// The dialog as automation sees it once OnInitDialog has filled it.
DialogView Open(UINT id, std::function<void(CDialog&)> init = {})
{
    struct CFilled : CDialog {
        CFilled(UINT id, std::function<void(CDialog&)> f)
            : CDialog(id)
            , fill(std::move(f))
        {
        }
        BOOL OnInitDialog() override
        {
            CDialog::OnInitDialog();
            if (fill)
                fill(*this);
            return TRUE;
        }
        std::function<void(CDialog&)> fill;
    };
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    std::optional<DialogView> seen;
    CallbackAutomation watcher([&](Session& s) {
        seen = s.View();
        s.Close(IDCANCEL);
    });
    ScopedAutomation scope(watcher);
    CFilled dialog(id, std::move(init));
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    return seen.value_or(DialogView {});
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

char At(const std::vector<std::string>& lines, int col, int row)
{
    if (row < 0 || row >= static_cast<int>(lines.size()) || col < 0 || col >= static_cast<int>(lines[row].size()))
        return ' ';
    return lines[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void FillQuality(CDialog& dialog)
{
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(kQualityList, &dialog));
    list.AddString("Mono 8 kHz - 5 kbps");
    list.AddString("Stereo 44 kHz - 128 kbps");
    list.SetCurSel(1);
}

} // namespace

TEST(Snapshot, EveryControlStartsAtTheCellOfItsDialogUnits)
{
    const DialogView view = Open(kQualityDialog, FillQuality);
    const std::vector<std::string> lines = Lines(RenderText(view));
    ASSERT_EQ(lines.size(), 1u + 21u + 1u); // 165 units tall: 21 rows inside the frame
    // Cell (col, row) of a control at (x, y): column 1 + x / 4, line 1 + y / 8.
    struct Expect {
        int x, y;
        char first;
    };
    const Expect expects[] = {
        {14, 146, '['}, // OK
        {122, 146, '['}, // Cancel
        {4, 4, '+'}, // group box corner
        {8, 15, 'S'}, // "Select audio quality:"
        {9, 27, '+'}, // list box corner
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y);
        EXPECT_EQ(At(lines, 1 + e.x / 4, 1 + e.y / 8), e.first);
    }
    // The label's whole text in place, running on past its 68 units (a
    // proportional font fits it there, the terminal's cells do not).
    EXPECT_EQ(lines[1 + 15 / 8].substr(1 + 8 / 4, 21), "Select audio quality:");
    EXPECT_EQ(lines[0].substr(0, 23), "+- Wave to WMA Config -");
}

TEST(Snapshot, QualityDialogLayout)
{
    const char* const expected = R"(+- Wave to WMA Config --------------------------------+
| +- WMA Config ------------------------------------+ |
| |Select audio quality:                            | |
| |                                                 | |
| |+----------------------------------------------+ | |
| || Mono 8 kHz - 5 kbps                          | | |
| ||>Stereo 44 kHz - 128 kbps                     | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| ||                                              | | |
| |+----------------------------------------------+ | |
| +-------------------------------------------------+ |
|   [  > OK <   ]              [  Cancel   ]          |
|                                                     |
|                                                     |
+-----------------------------------------------------+
)";
    EXPECT_EQ(RenderText(Open(kQualityDialog, FillQuality)), expected);
}

TEST(Snapshot, AboutDialogWithIconWrappedAndCentredText)
{
    const char* const expected = R"(+- About --------------------------------------+
|       This is a sample about text that is    |
|       long enough to wrap over lines.        |
|                                              |
| (i)                                          |
|                 Tom & Jerry                  |
|                 example.org                  |
|                                              |
|                [  > OK <   ]                 |
|                                              |
|                                              |
+----------------------------------------------+
)";
    EXPECT_EQ(RenderText(Open(kAboutDialog)), expected);
}

TEST(Snapshot, MessageBoxLayout)
{
    const char* const expected = R"(+- Quenlix -------------------+
|                             |
|  (i)  No Config avaliable!  |
|       Enjoy yourself!       |
|                             |
|         [ > OK < ]          |
|                             |
+-----------------------------+
)";
    EXPECT_EQ(
        RenderText(MessageBoxView("Quenlix", "No Config avaliable!\nEnjoy yourself!", MB_OK | MB_ICONINFORMATION, 0)),
        expected);
}

TEST(Snapshot, LongAndManyLinesScrollAndClip)
{
    const std::string longLine(500, 'L');
    for (int selection : {0, 57, 99}) {
        SCOPED_TRACE(selection);
        const DialogView view = Open(kLongListDialog, [&](CDialog& dialog) {
            CListBox list;
            ASSERT_TRUE(list.SubclassDlgItem(kQualityList, &dialog));
            for (int i = 0; i < 100; ++i)
                list.AddString(i == selection ? longLine.c_str() : ("line " + std::to_string(i)).c_str());
            list.SetCurSel(selection);
        });
        const std::string text = RenderText(view);
        const std::vector<std::string> lines = Lines(text);
        ASSERT_EQ(lines.size(), 12u);
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 29u) << line;
        // The selected line is in view, clipped inside the box, beside the scroll bar.
        int selectedRow = -1;
        for (size_t r = 0; r < lines.size(); ++r)
            if (lines[r].find(">LLL") != std::string::npos)
                selectedRow = static_cast<int>(r);
        ASSERT_GE(selectedRow, 0) << text;
        const std::string& row = lines[static_cast<size_t>(selectedRow)];
        EXPECT_EQ(row.substr(0, 25), "| |>" + std::string(21, 'L'));
        EXPECT_EQ(row.substr(26), "| |");
        EXPECT_EQ(At(lines, 25, 2), '^');
        EXPECT_EQ(At(lines, 25, 6), 'v');
        EXPECT_EQ(lines[8].substr(2, 10), "[ > OK < ]"); // the mnemonic's '&' is not shown
    }
}

TEST(Snapshot, OddViewsAreClippedAndControlCharactersNeverReachTheScreen)
{
    DialogView huge;
    huge.caption = "Huge\x1b[2J";
    huge.cx = 32767;
    huge.cy = 32767;
    ControlView outside;
    outside.kind = ControlKind::Static;
    outside.text = "gone";
    outside.x = -400;
    outside.y = 40000;
    outside.cx = 10;
    outside.cy = 8;
    ControlView escape;
    escape.kind = ControlKind::ListBox;
    escape.border = true;
    escape.x = 0;
    escape.y = 0;
    escape.cx = 0; // no room at all
    escape.cy = -5;
    escape.lines = {"\x1b]0;title\x07", "tab\there"};
    escape.selection = 7; // out of range
    huge.controls = {outside, escape};
    const std::string text = RenderText(huge);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 514u); // clipped to 512 rows inside the frame
    EXPECT_EQ(lines[0].rfind("+- Huge?[2J -", 0), 0u);
    EXPECT_EQ(text.find("gone"), std::string::npos);

    const DialogView box = MessageBoxView(std::string(3000, 'c'), "bell\a and \x1b[31mred\n" + std::string(500, 'w'),
        MB_ICONERROR | 0x2 /* abort, retry, ignore */, 0);
    const std::string boxText = RenderText(box);
    for (char ch : boxText)
        EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch < 0x7f)) << static_cast<int>(ch);
    for (const std::string& line : Lines(boxText))
        EXPECT_LE(line.size(), 80u); // wrapped, caption cut: fits a common terminal
    EXPECT_NE(boxText.find("(X)"), std::string::npos);
    EXPECT_NE(boxText.find("[ > Abort <  ]  [   Retry    ]  [   Ignore   ]"), std::string::npos) << boxText;
}

// Ill-formed UTF-8 shows as '?' per bad piece, never as what an overlong
// form or an encoded surrogate would spell ("\xC0\xAF" is no '/').
TEST(Snapshot, IllFormedTextShowsAsQuestionMarks)
{
    DialogView view;
    view.caption = "a\xC0\xAF"
                   "b\xED\xA0\x80"
                   "c\xE6\x97"
                   "d";
    view.cx = 80;
    view.cy = 16;
    const std::vector<std::string> lines = Lines(RenderText(view));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("+- a??b???c?d -", 0), 0u) << lines[0];
}

TEST(Snapshot, WideCharactersTakeTwoCellsAndAccentsNone)
{
    DialogView view;
    view.cx = 48; // 12 columns
    view.cy = 32; // 4 rows
    ControlView list;
    list.kind = ControlKind::ListBox;
    list.border = true;
    list.cx = 48;
    list.cy = 32;
    // Nine cells of text beside the gutter: four wide characters fit, the
    // fifth would be cut in half and is left out.
    list.lines = {"日本語のファイル.mp3", "Cafe\u0301 au lait"};
    list.selection = 0;
    view.controls = {list};
    EXPECT_EQ(RenderText(view),
        "+------------+\n"
        "|+----------+|\n"
        "||>日本語の ||\n"
        "|| Cafe\u0301 au l||\n"
        "|+----------+|\n"
        "+------------+\n");
}
