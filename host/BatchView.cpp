/*
 * Computes a batch's progress figures from its file list and shows them as a redrawn terminal
 * block, plain lines, JSON objects or nothing. The terminal form builds on the plain one: it wipes
 * its block, lets the plain form print a lasting line, then draws the block again below. That
 * works only while m_nDrawn matches the rows on the screen, so lasting output must go through the
 * view's methods. The views keep no files of their own: they work from the state passed to each
 * call.
 */
#include "BatchView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "Command.h"
#include "Progress.h"

namespace quenlix {

// A file left Pending by a stop is not counted, so the count can end below files.size().
int BatchState::Finished() const
{
    return static_cast<int>(std::count_if(files.begin(), files.end(),
        [](const FileState& f) { return f.outcome != FileOutcome::Pending && f.outcome != FileOutcome::Running; }));
}

// Every file weighs the same, whatever its length. With four files, one converted and one halfway
// through step 2 of 4, the sum is 1 + (2 - 1 + 0.5) / 4 = 1.375, and the result about 0.34.
double BatchState::Fraction() const
{
    // An empty batch counts as complete; without this the division below would be 0 / 0.
    if (files.empty())
        return 1;
    double done = 0;
    for (const FileState& f : files) {
        // A running file whose step count is still 0 adds nothing, which also keeps the division
        // from being by zero.
        if (f.outcome == FileOutcome::Running && f.nSteps > 0)
            done += (f.nStep - 1 + std::clamp(f.nPercent, 0, 100) / 100.0) / f.nSteps;
        else if (f.outcome != FileOutcome::Pending && f.outcome != FileOutcome::Running)
            done += 1;
    }
    return done / static_cast<double>(files.size());
}

double BatchState::Elapsed() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// A converted file of unknown length holds 0 here, so it lowers the speed shown rather than
// spoiling the sum.
double BatchState::AudioSeconds() const
{
    double seconds = 0;
    for (const FileState& f : files)
        seconds += f.outcome == FileOutcome::Converted ? f.audioSeconds : 0;
    return seconds;
}

void BatchView::ErrorLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

namespace {

const char* OutcomeWord(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Converted:
        return "converted";
    case FileOutcome::Skipped:
        return "skipped";
    case FileOutcome::Failed:
        return "failed";
    default:
        return "not converted";
    }
}

// "[3/32]": the file's place among this run's files.
std::string Counter(const BatchState& state, const FileState& file)
{
    // The place comes from pointer arithmetic, so file must be an element of state.files and not a
    // copy. It counts this run's files, unlike item->nIndex, which counts the whole list even when
    // a shard is converted.
    return "[" + std::to_string(&file - state.files.data() + 1) + "/" + std::to_string(state.files.size()) + "]";
}

// "[3/32] converted a.mp3 -> a.wav (0:04)", "[4/32] failed b.mp3: why".
std::string EndLine(const BatchState& state, const FileState& file)
{
    std::string line = Counter(state, file) + " " + OutcomeWord(file.outcome) + " " + file.item->source;
    if (file.outcome == FileOutcome::Converted)
        line += " -> " + file.item->destination + " ("
            + FormatElapsed(std::chrono::duration<double>(file.ended - file.started).count()) + ")";
    else if (!file.reason.empty())
        line += ": " + file.reason.substr(0, file.reason.find('\n')); // the rest is on standard error
    return line;
}

class LinesView : public BatchView {
public:
    explicit LinesView(std::FILE* out)
        : m_out(out)
    {
    }
    void FileEnded(const BatchState& state, const FileState& file) override
    {
        std::fprintf(m_out, "%s\n", EndLine(state, file).c_str());
        std::fflush(m_out);
    }
    // A batch that failed has said so on standard error.
    void Summary(const BatchState&, int nStatus, const std::string& text) override
    {
        if (nStatus == kExitOk)
            std::fprintf(m_out, "%s\n", text.c_str());
        std::fflush(m_out);
    }

protected:
    std::FILE* m_out;
};

// The running jobs and the overall line at the bottom of the terminal;
// lines that stay (finished files, errors) are printed above them.
class TerminalView : public LinesView {
public:
    using LinesView::LinesView;

    // Only marks the block as out of date; the next Tick draws it, so a burst of events costs one
    // redraw.
    void Changed(const BatchState&) override { m_bDirty = true; }
    void Tick(const BatchState& state) override
    {
        auto now = std::chrono::steady_clock::now();
        // Without any change the block is still redrawn every half second, which keeps the elapsed
        // time moving.
        if (m_bDirty || now - m_lastDraw >= std::chrono::milliseconds(500))
            Draw(state);
    }
    void FileEnded(const BatchState& state, const FileState& file) override
    {
        Clear();
        LinesView::FileEnded(state, file);
        Draw(state);
    }
    void ErrorLine(const std::string& line) override
    {
        // Standard error is usually the same terminal, so the block is wiped and flushed before
        // the line is written. No state is at hand to draw from, so the redraw is left to the next
        // Tick.
        Clear();
        BatchView::ErrorLine(line);
        m_bDirty = true;
    }
    void Summary(const BatchState& state, int nStatus, const std::string& text) override
    {
        // Nothing is drawn after this, so the block is gone for good and the summary, if printed,
        // is the last text.
        Clear();
        LinesView::Summary(state, nStatus, text);
    }

private:
    static constexpr std::size_t kBar = 20;

    // Relies on Draw leaving the cursor on the block's last row: for three rows it goes up two,
    // returns to the first column and erases to the end of the screen.
    void Clear()
    {
        if (m_nDrawn == 0)
            return;
        // One row needs no move, and terminals take a count of 0 as 1, which would erase a line
        // that should stay.
        if (m_nDrawn > 1)
            std::fprintf(m_out, "\033[%dA", m_nDrawn - 1);
        std::fputs("\r\033[J", m_out);
        std::fflush(m_out);
        m_nDrawn = 0;
    }

    std::string JobLine(const FileState& f, std::size_t width) const
    {
        int nPercent = std::clamp(f.nPercent, 0, 100);
        std::string bar(kBar, '.');
        // Rounds down: 47 percent gives 47 * 20 / 100 = 9 marks. As many dots are taken out as
        // marks put in, so the bar keeps its length.
        bar.replace(0, nPercent * kBar / 100, nPercent * kBar / 100, '#');
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", nPercent);
        std::string tail
            = "  step " + std::to_string(f.nStep) + " of " + std::to_string(f.nSteps) + "  [" + bar + "] " + percent;
        // Before the steps are known the text is padded to the length of the usual tail (the word
        // with its two spaces is 10 long), so the names keep their column.
        if (f.nSteps == 0)
            tail = "  starting" + std::string(tail.size() - 10, ' ');
        std::string name = f.item->source.substr(f.item->source.find_last_of('/') + 1);
        // For step 1 of 3 the tail is 42 long, so a width of 79 leaves 37 for the name. A narrow
        // terminal still gets 12, and Draw cuts whatever is too long.
        std::size_t room = width > tail.size() + 12 ? width - tail.size() : 12;
        name = name.size() > room ? CutUtf8(name, room - 1) + "~" : name + std::string(room - name.size(), ' ');
        return name + tail;
    }

    static std::string OverallLine(const BatchState& state)
    {
        double fraction = state.Fraction(), elapsed = state.Elapsed();
        std::string line = "files " + std::to_string(state.Finished()) + " of " + std::to_string(state.files.size())
            + "  " + std::to_string(static_cast<int>(fraction * 100)) + "%  elapsed " + FormatElapsed(elapsed);
        // Assumes the rest goes at the pace so far: 60 seconds at 0.25 leave 60 * 0.75 / 0.25 =
        // 180. Below one percent the guess would be too wild, and at 0 a division by zero.
        if (fraction > 0.01 && fraction < 1)
            line += "  left " + FormatElapsed(elapsed * (1 - fraction) / fraction);
        // Seconds of audio per second of the whole batch, so jobs running side by side add up: 600
        // seconds converted in 60 give 10.0x.
        if (double audio = state.AudioSeconds(); audio > 0 && elapsed > 0) {
            char speed[32];
            std::snprintf(speed, sizeof speed, "  %.1fx real time", audio / elapsed);
            line += speed;
        }
        if (state.bStopping)
            line += "  stopping...";
        return line;
    }

    void Draw(const BatchState& state)
    {
        struct winsize size = {};
        // Used when the size cannot be asked for, or comes back with a width of 0 or 1.
        std::size_t cols = 80, rows = 24;
        if (ioctl(fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
            cols = size.ws_col;
            rows = size.ws_row > 2 ? size.ws_row : 3;
        }
        // One column short of the width: a full line would wrap on some
        // terminals, and the redraw would then miss its first row.
        std::size_t width = cols - 1;
        std::vector<std::string> lines;
        for (const FileState& f : state.files) {
            // Keeps the block shorter than the screen, since Clear cannot move up to rows that
            // have scrolled away. 24 rows hold at most 22 jobs and the overall line; further jobs
            // are not listed but still count in the fraction.
            if (f.outcome == FileOutcome::Running && lines.size() + 2 < rows)
                lines.push_back(JobLine(f, width));
        }
        lines.push_back(OverallLine(state));
        Clear();
        // Each row's leftovers are erased. The last row gets no newline, because Clear counts on
        // the cursor staying there.
        for (std::size_t i = 0; i < lines.size(); ++i)
            std::fprintf(m_out, "%s\033[K%s", CutUtf8(lines[i], width).c_str(), i + 1 < lines.size() ? "\n" : "");
        std::fflush(m_out);
        m_nDrawn = static_cast<int>(lines.size());
        m_bDirty = false;
        m_lastDraw = std::chrono::steady_clock::now();
    }

    int m_nDrawn = 0;
    bool m_bDirty = true;
    std::chrono::steady_clock::time_point m_lastDraw;
};

class JsonView : public BatchView {
public:
    explicit JsonView(std::FILE* out)
        : m_out(out)
    {
    }
    void JobEvent(const FileState& file, const JsonMembers& event) override
    {
        // The event's values are already JSON text and are copied as they are, without quoting
        // them again. The batch's own index and source come first, which is why an event's source
        // must be renamed below: the object would otherwise have that key twice.
        std::string fields = "\"event\":" + JsonMember(event, "event") + FileFields(file);
        for (const auto& [name, value] : event) {
            // A step's own files are named apart from the file of the batch.
            if (name == "source" || name == "destination")
                fields += ",\"step_" + name + "\":" + value;
            else if (name != "event")
                fields += "," + JsonString(name) + ":" + value;
        }
        Emit(fields);
    }
    void FileEnded(const BatchState&, const FileState& file) override
    {
        bool bConverted = file.outcome == FileOutcome::Converted;
        Emit("\"event\":\"result\"" + FileFields(file) + ",\"destination\":" + JsonString(file.item->destination)
            + ",\"status\":" + std::to_string(file.nStatus) + ",\"outcome\":\"" + OutcomeWord(file.outcome)
            + "\",\"reason\":" + (bConverted ? std::string("null") : JsonString(file.reason)) + ",\"message\":"
            + JsonString(
                bConverted ? "converted " + file.item->source + " into " + file.item->destination : file.reason));
    }
    void Summary(const BatchState& state, int nStatus, const std::string& text) override
    {
        std::string converted, skipped, failed;
        for (const FileState& f : state.files) {
            // Whatever was neither converted nor skipped is listed as failed, including files a
            // stop left Pending, so the three lists together name every file.
            std::string& list = f.outcome == FileOutcome::Converted ? converted
                : f.outcome == FileOutcome::Skipped                 ? skipped
                                                                    : failed;
            list += (list.empty() ? "" : ",") + JsonString(f.item->source);
        }
        Emit("\"event\":\"summary\",\"status\":" + std::to_string(nStatus) + ",\"converted\":[" + converted
            + "],\"skipped\":[" + skipped + "],\"failed\":[" + failed + "],\"message\":" + JsonString(text));
    }

private:
    static std::string FileFields(const FileState& file)
    {
        return ",\"index\":" + std::to_string(file.item->nIndex) + ",\"source\":" + JsonString(file.item->source);
    }
    void Emit(const std::string& fields) { WriteJsonObject(m_out, fields); }

    std::FILE* m_out;
};

// Only the file and summary output is dropped; ErrorLine is inherited, so errors still reach
// standard error.
class QuietView : public BatchView {
public:
    void FileEnded(const BatchState&, const FileState&) override { }
    void Summary(const BatchState&, int, const std::string&) override { }
};

} // namespace

std::unique_ptr<BatchView> MakeBatchView(ProgressMode nMode, std::FILE* out)
{
    return MakeViewFor<BatchView, TerminalView, LinesView, JsonView, QuietView>(nMode, out);
}

} // namespace quenlix
