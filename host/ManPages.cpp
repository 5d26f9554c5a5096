/*
 * Builds roff text for man pages from plain help texts and writes one file per page. WriteManPages
 * takes the command list, calls ManPage for the main help and for each command's usage, and adds
 * the SEE ALSO section itself. ManPage cuts the help into blocks at blank lines, handles a block's
 * heading and plain lines, and gives the indented rest to IndentedBlock. The layout of the help
 * text, its indents and double spaces, therefore decides the markup.
 */
#include "ManPages.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "Command.h"

namespace quenlix {
namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text for roff: backslashes and minus signs escaped, so that options stay
// ASCII minus signs, and no line starts as a request.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A leading dot or apostrophe would make roff read the line as a request. The zero-width \&
    // before it prevents that and prints nothing.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

// Gives npos for a line that is empty or all blanks, so callers must test for it before using the
// result as a position.
size_t Indent(const std::string& line) { return line.find_first_not_of(' '); }

// "  --json   the same as..." -> term "--json", text from column 11.
bool SplitItem(const std::string& line, std::string& term, std::string& text, size_t& column)
{
    size_t start = Indent(line);
    // Only indents of 2 to 4 start an item; deeper lines are left to count as continuation text.
    if (start == std::string::npos || start < 2 || start > 4)
        return false;
    size_t gap = line.find("  ", start);
    if (gap == std::string::npos)
        return false;
    column = line.find_first_not_of(' ', gap);
    if (column == std::string::npos)
        return false;
    term = line.substr(start, gap - start);
    text = line.substr(column);
    return true;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// An indented block: tagged paragraphs where lines read "TERM  text" (with
// continuation lines under the text), else the lines as they are.
void IndentedBlock(const std::vector<std::string>& lines, std::string& out)
{
    std::string term, text;
    size_t column = 0;
    // The first line alone decides how the whole block is set. It is split here only as a test and
    // again in the loop, which writes it.
    bool bItems = !lines.empty() && SplitItem(lines[0], term, text, column);
    if (!bItems) {
        out += ".PP\n.RS 4\n.nf\n";
        // The two columns of the help text's own indent are dropped, as .RS already indents the
        // block; deeper indents survive because .nf keeps lines unfilled.
        for (const std::string& line : lines)
            out += Escaped(line.substr(std::min(line.size(), size_t(2)))) + "\n";
        out += ".fi\n.RE\n";
        return;
    }
    // A failed SplitItem can leave column at npos, so the column of the current item is kept apart
    // and changes only after a successful split.
    size_t itemColumn = column;
    for (const std::string& line : lines) {
        size_t indent = Indent(line);
        if (indent != std::string::npos && indent >= itemColumn) {
            out += Escaped(line.substr(indent)) + "\n";
        } else if (SplitItem(line, term, text, column)) {
            itemColumn = column;
            out += ".TP\n\\fB" + Escaped(term) + "\\fR\n" + Escaped(text) + "\n";
        } else {
            // A line that is neither continuation nor item is added to the running paragraph
            // without its indent.
            out += Escaped(line.substr(indent == std::string::npos ? line.size() : indent)) + "\n";
        }
    }
}

} // namespace

std::string ManPage(const std::string& page, const std::string& summary, const std::string& help)
{
    std::string out = ".TH " + Escaped(Upper(page)) + " 1 \"\" \"quenlix " QX_VERSION "\" \"User Commands\"\n";
    out += ".SH NAME\n" + Escaped(page) + " \\- " + Escaped(summary) + "\n";
    std::vector<std::string> lines = Lines(help);
    size_t i = 0;
    // "Usage: " is seven characters long, and further usage lines are indented by seven blanks to
    // line up with it, so the same cut serves both.
    if (i < lines.size() && lines[i].rfind("Usage: ", 0) == 0) {
        out += ".SH SYNOPSIS\n.nf\n";
        out += Escaped(lines[i++].substr(7)) + "\n";
        while (i < lines.size() && lines[i].rfind("       quenlix", 0) == 0)
            out += Escaped(lines[i++].substr(7)) + "\n";
        out += ".fi\n.SH DESCRIPTION\n";
    }
    while (i < lines.size()) {
        std::vector<std::string> block;
        for (; i < lines.size() && !lines[i].empty(); ++i)
            block.push_back(lines[i]);
        for (; i < lines.size() && lines[i].empty(); ++i) { }
        // A block is empty when the round began on a blank line, such as the one after the usage.
        // The loop above has already moved past it.
        if (block.empty())
            continue;
        // "Options:" or "Exit status: 0 shown, ..." opens a section.
        const std::string& first = block[0];
        size_t colon = first.find(':');
        // A heading is an unindented line whose colon stands within the first 20 characters, after
        // letters and blanks only. "Exit status: 0 shown" gives the section EXIT STATUS and leaves
        // "0 shown" as the first line of its text.
        if (first[0] != ' ' && colon != std::string::npos && colon < 20
            && std::all_of(first.begin(), first.begin() + static_cast<long>(colon),
                [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == ' '; })) {
            out += ".SH " + Escaped(Upper(first.substr(0, colon))) + "\n";
            // This must be copied before the erase, since first refers to the element that is
            // removed.
            std::string rest = first.substr(colon + 1);
            block.erase(block.begin());
            if (rest.find_first_not_of(' ') != std::string::npos)
                block.insert(block.begin(), rest.substr(rest.find_first_not_of(' ')));
        }
        // Plain lines make a paragraph; indented ones follow it.
        size_t nPlain = 0;
        // Reading the first character needs no length check, because blank lines never enter a
        // block.
        while (nPlain < block.size() && block[nPlain][0] != ' ')
            ++nPlain;
        if (nPlain) {
            out += ".PP\n";
            for (size_t k = 0; k < nPlain; ++k)
                out += Escaped(block[k]) + "\n";
        }
        if (nPlain < block.size())
            IndentedBlock(std::vector<std::string>(block.begin() + static_cast<long>(nPlain), block.end()), out);
    }
    return out;
}

bool WriteManPages(const std::string& folder, std::string& error)
{
    std::vector<Command> commands = Commands();
    // Sorted by name, so the SEE ALSO list and the order of writing do not depend on the order of
    // the command table.
    std::sort(commands.begin(), commands.end(),
        [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    std::string seeAlso;
    for (const Command& c : commands)
        seeAlso += std::string(seeAlso.empty() ? "" : ",\n") + "\\fBquenlix\\-" + Escaped(c.name) + "\\fR(1)";

    auto write = [&](const std::string& page, const std::string& text) {
        std::string path = folder + "/" + page + ".1";
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing before the check flushes the buffer, so a full disk is noticed as well as a
        // failed open. The folder is not created here.
        file.close();
        if (!file) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    };
    if (!write("quenlix",
            ManPage("quenlix", "convert media files through plug-ins", MainHelp()) + ".SH SEE ALSO\n" + seeAlso + "\n"))
        return false;
    for (const Command& c : commands) {
        std::string page = std::string("quenlix-") + c.name;
        // The first failure stops the run, and pages written before it stay in the folder.
        if (!write(page, ManPage(page, c.summary, c.usage) + ".SH SEE ALSO\n\\fBquenlix\\fR(1)\n"))
            return false;
    }
    return true;
}

} // namespace quenlix
