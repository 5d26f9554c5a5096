// How a running conversion shows itself: a bar per step on a terminal, a
// line per 10 % without one, or one JSON object per line for scripts.
// Everything is called on the runner's thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Runner.h"

namespace quenlix {

struct StepInfo {
    int nStep = 0; // from 1
    int nSteps = 0; // 1 to 3
    std::string name;
    std::string library;
    std::string source;
    std::string destination; // the file the plug-in writes
    std::string shown; // the destination as the person named it (the last step's is staged)
    std::string origin; // the whole conversion's source and destination
    std::string target;
};

// How one conversion ended, for the view's last word on it.
struct Outcome {
    int nStatus = 0; // a status of Runner.h
    std::string source;
    std::string destination; // the final name, never the staged file
    std::string message; // "converted a.mp3 into a.wma", or why not
};

class ProgressView {
public:
    virtual ~ProgressView() = default;

    virtual void StepStarted(const StepInfo& step) = 0;
    // Every NOTIFY_PROGRESS, in arrival order.
    virtual void StepProgress(int nPercent) = 0;
    // Every few hundred milliseconds while a step runs (for views that show time).
    virtual void Tick() { }
    virtual bool WantsTicks() const { return false; }
    // The stop flag was just set.
    virtual void Stopping() { }
    // The step's final notification: NOTIFY_DONE, or NOTIFY_FAILED with its code.
    virtual void StepEnded(bool bDone, int nCode) = 0;
    // After StepEnded, each warning the platform gave during the step (a
    // source that ends early); the runner has put it on standard error.
    virtual void StepWarning(const std::string&) { }
    // The whole conversion.
    virtual void Finished(const Outcome& outcome) = 0;

protected:
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - m_started).count(); }
    void RestartClock() { m_started = Clock::now(); }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_started = Clock::now();
};

// The view for a mode (Auto chooses Bar when out is a terminal, else Lines).
std::unique_ptr<ProgressView> MakeProgressView(ProgressMode nMode, std::FILE* out);

// Auto made Bar when out is a terminal, else Lines; other modes as they are.
ProgressMode ChosenMode(ProgressMode nMode, std::FILE* out);

// A view of one of the four kinds for a mode, each made with out but Quiet.
template<typename View, typename Bar, typename Lines, typename Json, typename Quiet>
std::unique_ptr<View> MakeViewFor(ProgressMode nMode, std::FILE* out)
{
    switch (ChosenMode(nMode, out)) {
    case ProgressMode::Bar:
        return std::make_unique<Bar>(out);
    case ProgressMode::Json:
        return std::make_unique<Json>(out);
    case ProgressMode::Quiet:
        return std::make_unique<Quiet>();
    default:
        return std::make_unique<Lines>(out);
    }
}

// "1:05" for 65.3 seconds; hours when needed ("1:00:00").
std::string FormatElapsed(double seconds);

// The first bytes of text that fit n, never half a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t n);

} // namespace quenlix
