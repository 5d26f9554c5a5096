/*
 * Turns the events of a conversion into output in one of four forms: a bar redrawn in place, plain
 * lines, JSON objects, or nothing. ChosenMode picks between bar and lines when the mode is left
 * open, and MakeProgressView builds the view, which is then used through ProgressView. In the
 * views that write, StepStarted has to come first for a step, because it stores the step and
 * restarts the clock that later calls read. Progress and perhaps a stop follow, then StepEnded;
 * Finished reports the outcome of the whole run.
 */
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "Command.h"
#include "Json.h"

namespace quenlix {

// Fractions are cut off, and hours appear only from 3600 seconds on: 65.9 gives "1:05", and 3725
// gives 3725 / 60 % 60 = 2 minutes and 5 seconds, "1:02:05".
std::string FormatElapsed(double seconds)
{
    long total = static_cast<long>(seconds);
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

std::string CutUtf8(const std::string& text, std::size_t n)
{
    if (text.size() <= n)
        return text;
    // text[n] is the first byte to be dropped; if it continues a character, the cut moves back to
    // where that character starts. "aé" is 61 C3 A9: with n = 2 the byte A9 moves n to 1, and "a"
    // is kept without half of the é.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

namespace {

std::string StepLabel(const StepInfo& step)
{
    return "step " + std::to_string(step.nStep) + " of " + std::to_string(step.nSteps);
}

// A plug-in that cannot estimate its output counts up and then holds at 90;
// a value of 90 or more that repeats means it is holding.
class HoldDetector {
public:
    void Reset()
    {
        m_nLast = -1;
        m_bHolding = false;
    }
    void Add(int nPercent)
    {
        // 90 followed by 90 sets the flag, and a later 95 does not clear it; only Reset does, at
        // the start of the next step.
        if (nPercent >= 90 && nPercent == m_nLast)
            m_bHolding = true;
        m_nLast = nPercent;
    }
    bool Holding() const { return m_bHolding; }
    int Last() const { return m_nLast; }

private:
    int m_nLast = -1;
    bool m_bHolding = false;
};

// A view that writes to one stream.
class StreamView : public ProgressView {
public:
    explicit StreamView(std::FILE* out)
        : m_out(out)
    {
    }

protected:
    std::FILE* m_out;
};

class BarView : public StreamView {
public:
    using StreamView::StreamView;

    void StepStarted(const StepInfo& step) override
    {
        m_step = step;
        m_hold.Reset();
        m_nSpin = 0;
        m_bStopping = false;
        RestartClock();
        Draw();
    }
    void StepProgress(int nPercent) override
    {
        m_hold.Add(nPercent);
        ++m_nSpin;
        Draw();
    }
    bool WantsTicks() const override { return true; }
    void Tick() override
    {
        ++m_nSpin;
        Draw();
    }
    void Stopping() override
    {
        m_bStopping = true;
        Draw();
    }
    void StepEnded(bool bDone, int) override
    {
        // Finishing wins over a stop request: a step that still completes after Stopping is shown
        // as done.
        Draw(bDone ? "done" : m_bStopping ? "stopped" : "failed");
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    void Finished(const Outcome& outcome) override
    {
        if (outcome.nStatus == kExitOk && !outcome.message.empty())
            std::fprintf(m_out, "%s\n", outcome.message.c_str());
        std::fflush(m_out);
    }

private:
    static constexpr int kWidth = 24;

    void Draw(const char* pszEnd = nullptr)
    {
        std::string name = m_step.name.size() > 28 ? CutUtf8(m_step.name, 27) + "~" : m_step.name;
        std::string bar(kWidth, '.');
        std::string percent;
        // Last() is -1 until the first report. Clamping makes that 0 for the bar, while the
        // percent text below checks the raw value and stays empty.
        int nPercent = std::clamp(m_hold.Last(), 0, 100);
        if (pszEnd && std::string(pszEnd) == "done") {
            bar.assign(kWidth, '#');
            percent = "100%";
        } else if (m_hold.Holding()) {
            // No estimate left: a block that moves, and the last value as a floor.
            int pos = m_nSpin % (2 * (kWidth - 3));
            // m_nSpin goes round in 42 steps: up to 20 the block moves right, and from 21 on the
            // position is mirrored, so 30 becomes 42 - 30 = 12. The largest position is 21, and 21
            // + 3 = 24 just fits the bar.
            if (pos >= kWidth - 3)
                pos = 2 * (kWidth - 3) - pos;
            bar.replace(static_cast<std::size_t>(pos), 3, "<=>");
            percent = std::to_string(nPercent) + "%+";
        } else {
            // 37 percent fills 37 * 24 / 100 = 8 cells. As many dots are taken out as # signs put
            // in, so the bar stays 24 long.
            bar.replace(0, static_cast<std::size_t>(nPercent * kWidth / 100),
                static_cast<std::size_t>(nPercent * kWidth / 100), '#');
            percent = m_hold.Last() < 0 ? "" : std::to_string(nPercent) + "%";
        }
        std::string line = StepLabel(m_step) + "  " + name + "  [" + bar + "] " + percent;
        // Keeps the time in a fixed column: 12 is the 7 characters of blanks and brackets plus up
        // to 5 of percent text, such as "100%+". The max keeps resize from cutting the line.
        line.resize(std::max<std::size_t>(line.size(), StepLabel(m_step).size() + name.size() + kWidth + 12), ' ');
        line += FormatElapsed(Elapsed());
        if (pszEnd)
            line += std::string("  ") + pszEnd;
        else if (m_bStopping)
            line += "  stopping...";
        // A line longer than the terminal would wrap, and \r would then
        // redraw only its last part.
        struct winsize size = {};
        // On a stream that is no terminal the ioctl fails and the line stays whole. Otherwise one
        // column is left free at the right edge.
        if (ioctl(fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col)
            line = CutUtf8(line, size.ws_col - 1u);
        std::fprintf(m_out, "\r\033[K%s", line.c_str());
        std::fflush(m_out);
    }

    StepInfo m_step;
    HoldDetector m_hold;
    int m_nSpin = 0;
    bool m_bStopping = false;
};

class LinesView : public StreamView {
public:
    using StreamView::StreamView;

    void StepStarted(const StepInfo& step) override
    {
        m_step = step;
        m_nDecile = 0;
        RestartClock();
        std::fprintf(m_out, "%s: %s: %s -> %s\n", StepLabel(step).c_str(), step.name.c_str(), step.source.c_str(),
            step.shown.c_str());
        std::fflush(m_out);
    }
    void StepProgress(int nPercent) override
    {
        int nDecile = std::clamp(nPercent, 0, 100) / 10;
        // Prints only when a higher ten is reached: 37 prints "30%", 39 then prints nothing, and
        // 52 prints "50%" with 40 skipped. A value that falls back is silent too.
        if (nDecile <= m_nDecile)
            return;
        m_nDecile = nDecile;
        std::fprintf(m_out, "%s: %d%%\n", StepLabel(m_step).c_str(), nDecile * 10);
        std::fflush(m_out);
    }
    void Stopping() override
    {
        std::fprintf(m_out, "%s: stopping...\n", StepLabel(m_step).c_str());
        std::fflush(m_out);
    }
    void StepEnded(bool bDone, int nCode) override
    {
        if (bDone)
            std::fprintf(m_out, "%s: done (%s)\n", StepLabel(m_step).c_str(), FormatElapsed(Elapsed()).c_str());
        else
            std::fprintf(m_out, "%s: %s\n", StepLabel(m_step).c_str(), FailureCodeText(nCode));
        std::fflush(m_out);
    }
    void Finished(const Outcome& outcome) override
    {
        if (outcome.nStatus == kExitOk && !outcome.message.empty())
            std::fprintf(m_out, "%s\n", outcome.message.c_str());
        std::fflush(m_out);
    }

private:
    StepInfo m_step;
    int m_nDecile = 0;
};

class JsonView : public StreamView {
public:
    using StreamView::StreamView;

    void StepStarted(const StepInfo& step) override
    {
        m_step = step;
        RestartClock();
        Emit("\"event\":\"step\"," + StepFields() + ",\"plugin\":" + JsonString(step.name)
            + ",\"library\":" + JsonString(step.library) + ",\"source\":" + JsonString(step.source)
            + ",\"destination\":" + JsonString(step.shown));
    }
    void StepProgress(int nPercent) override
    {
        // Passes the percent on as it came, neither clamped nor thinned out, unlike the bar and
        // the lines.
        Emit("\"event\":\"progress\"," + StepFields() + ",\"percent\":" + std::to_string(nPercent) + ","
            + ElapsedField());
    }
    void Stopping() override { Emit("\"event\":\"stopping\"," + StepFields()); }
    void StepEnded(bool bDone, int nCode) override
    {
        if (bDone)
            Emit("\"event\":\"done\"," + StepFields() + "," + ElapsedField());
        else
            Emit("\"event\":\"failed\"," + StepFields() + ",\"code\":" + std::to_string(nCode)
                + ",\"reason\":" + JsonString(FailureCodeText(nCode)) + "," + ElapsedField());
    }
    void StepWarning(const std::string& text) override
    {
        Emit("\"event\":\"warning\"," + StepFields() + ",\"message\":" + JsonString(text));
    }
    // reason is null on success and the message otherwise, so a script
    // tests one field for the cause; message is kept for older readers.
    void Finished(const Outcome& outcome) override
    {
        Emit("\"event\":\"result\",\"source\":" + JsonString(outcome.source) + ",\"destination\":"
            + JsonString(outcome.destination) + "," + StatusFields(outcome.nStatus, outcome.message));
    }

private:
    static std::string StatusFields(int nStatus, const std::string& message)
    {
        return "\"status\":" + std::to_string(nStatus) + ",\"reason\":"
            + (nStatus == kExitOk ? std::string("null") : JsonString(message)) + ",\"message\":" + JsonString(message);
    }
    std::string StepFields() const
    {
        return "\"step\":" + std::to_string(m_step.nStep) + ",\"steps\":" + std::to_string(m_step.nSteps);
    }
    std::string ElapsedField() const
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "\"elapsed\":%.3f", Elapsed());
        return buf;
    }
    void Emit(const std::string& fields) { WriteJsonObject(m_out, fields); }

    StepInfo m_step;
};

class QuietView : public ProgressView {
public:
    void StepStarted(const StepInfo&) override { }
    void StepProgress(int) override { }
    void StepEnded(bool, int) override { }
    void Finished(const Outcome&) override { }
};

} // namespace

ProgressMode ChosenMode(ProgressMode nMode, std::FILE* out)
{
    // Only Auto looks at the stream, since redrawing with \r suits a terminal but not a file or
    // pipe. An explicit mode is kept as given, so a bar can be asked for even there.
    if (nMode == ProgressMode::Auto)
        return isatty(fileno(out)) ? ProgressMode::Bar : ProgressMode::Lines;
    return nMode;
}

std::unique_ptr<ProgressView> MakeProgressView(ProgressMode nMode, std::FILE* out)
{
    // The view classes are local to this file, so other code gets one through this function.
    return MakeViewFor<ProgressView, BarView, LinesView, JsonView, QuietView>(nMode, out);
}

} // namespace quenlix
