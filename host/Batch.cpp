/*
 * Runs one child process per file and folds their JSON events and exit statuses into a single
 * result. RunBatchConversion settles the list of files and passes it to RunBatch, whose BatchRun
 * loops on one thread: hand on signals, fill free job slots, wait on the pipes, collect ended
 * workers, redraw. m_state records every file for the view and the summary, while m_workers holds
 * just the processes not yet collected. A file goes from Pending to Running to Converted or
 * Failed, or straight to Skipped or Failed when no process is started for it. Finish settles what
 * a stop left Pending.
 */
#include "Batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "BatchView.h"
#include "Command.h"
#include "ConvertPlugins.h"
#include "Fd.h"
#include "PlugInCatalog.h"
#include "Processors.h"
#include "Routiva.h"
#include "StopSignals.h"
#include "WavData.h"

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// Seconds of audio in a WAV file, from its header; 0 when it is none.
double WavSeconds(const std::string& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    WavData data;
    std::string error;
    // A zero byte rate counts as no WAV, which keeps the division below from dividing by zero.
    if (fd.Get() < 0 || !FindWavData(fd.Get(), data, error) || data.byteRate == 0)
        return 0;
    // The cast keeps the fraction: 264600 bytes at 176400 a second are 1.5 seconds.
    return static_cast<double>(data.bytes) / data.byteRate;
}

bool IsWav(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    // The extension includes its dot, so ".wav" has size 4, and that test guards the indexes after
    // it. Setting bit 0x20 folds ASCII capitals: 'W' (0x57) becomes 'w' (0x77).
    return ext.size() == 4 && (ext[1] | 0x20) == 'w' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 'v';
}

// A line-at-a-time reader of one pipe.
struct Stream {
    Fd fd;
    // The start of a line whose newline has not been read yet.
    std::string pending;
    // Turns false at the end of the pipe or on a read error. Reap collects a worker only once both
    // of its streams are closed.
    bool bOpen = true;

    // Reads what is there; calls f for every complete line (and for what
    // is left at the end).
    template<typename F> void Read(F&& f)
    {
        // One read per call: the pipe is blocking, so a second read could hang the whole batch on
        // one quiet worker. What does not fit in the buffer makes the next poll return at once.
        char buf[8192];
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            if (!pending.empty())
                f(pending);
            pending.clear();
            bOpen = false;
            fd.Reset();
            return;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        // With "ab" pending, reading "c\nde" gives the line "abc" and leaves "de" for the next
        // read.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            f(line);
        }
    }
};

// A started conversion, from Start until Reap has collected its process.
struct Worker {
    std::size_t nFile = 0; // into BatchState::files
    pid_t pid = -1;
    Stream out, err;
    // How many SIGINTs this worker has been sent; Run brings it up to the number the batch has
    // counted.
    int nSignalsSent = 0;
    bool bResult = false;
    bool bPassed = false; // it got past its checks of the options
    std::vector<std::string> held; // what it said on standard error before that
    std::string message; // of its result
    std::string wav; // the first WAV its route wrote, for the length of the audio
};

// Text without a newline comes back whole, since find then gives npos.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string SignalText(int sig)
{
    // The abbreviation comes without "SIG", and is null for a number with no name: 9 gives "signal
    // 9 (SIGKILL)".
    const char* name = sigabbrev_np(sig);
    return "signal " + std::to_string(sig) + (name ? std::string(" (SIG") + name + ")" : std::string());
}

class BatchRun {
public:
    BatchRun(const std::vector<BatchItem>& items, const BatchOptions& options)
        : m_options(options)
        , m_view(MakeBatchView(options.convert.nProgress, stdout))
    {
        // The states keep pointers into items, so the caller's vector must outlive this object and
        // stay unchanged. No state is added after this loop, so references into files hold for the
        // whole run.
        for (const BatchItem& item : items) {
            FileState f;
            f.item = &item;
            m_state.files.push_back(f);
        }
    }

    int Run()
    {
        char szExe[PATH_MAX] = {};
        ssize_t n = ::readlink("/proc/self/exe", szExe, sizeof szExe - 1);
        if (n <= 0) {
            PrintError(
                std::string("cannot find this program's own file to run its conversions: ") + std::strerror(errno));
            return kExitFailure;
        }
        // readlink writes no terminating null; the length it returned marks the end of the path.
        m_exe.assign(szExe, static_cast<std::size_t>(n));
        CountedSignals signals;
        std::size_t next = 0;
        int nSeen = 0;
        // A stop ends the starting of files, but the loop goes on until the last worker is
        // collected. If 3 of 5 files had been started, the other 2 remain Pending for Finish.
        while ((!m_state.bStopping && next < m_state.files.size()) || !m_workers.empty()) {
            if (int count = signals.Count(); count > nSeen) {
                nSeen = count;
                m_state.bStopping = true;
                m_view->Changed(m_state);
            }
            // Each worker is sent as many SIGINTs as the batch has counted. A pid here cannot
            // belong to another process yet, because a worker leaves m_workers only after waitpid
            // has collected it.
            for (Worker& w : m_workers) {
                for (; w.nSignalsSent < nSeen; ++w.nSignalsSent)
                    ::kill(w.pid, SIGINT);
            }
            const int nJobs = m_options.nJobs;
            // Start may end a file without adding a worker (skipped, or failed early), so this
            // goes on until the slots are full; a run of existing destinations passes in one
            // round.
            while (!m_state.bStopping && next < m_state.files.size() && static_cast<int>(m_workers.size()) < nJobs)
                Start(next++);
            // The one pause of the loop. It is kept short so that a signal is noticed soon even
            // when no worker writes anything.
            Wait();
            Reap();
            m_view->Tick(m_state);
        }
        return Finish();
    }

private:
    void Start(std::size_t nFile)
    {
        FileState& f = m_state.files[nFile];
        const BatchItem& item = *f.item;
        f.started = std::chrono::steady_clock::now();
        struct stat st = {};
        // lstat does not follow links, so a symbolic link that points nowhere also counts as an
        // existing destination.
        if (m_options.convert.bSkipExisting && ::lstat(item.destination.c_str(), &st) == 0) {
            End(f, FileOutcome::Skipped, kExitOk, "the destination " + item.destination + " exists");
            return;
        }
        fs::path folder = fs::path(item.destination).parent_path();
        std::error_code ec;
        // create_directories also returns false, with no error, when the folder is already there,
        // so only ec tells a failure. An empty folder means the current directory and needs no
        // making.
        if (!folder.empty() && !fs::is_directory(folder, ec) && !fs::create_directories(folder, ec) && ec) {
            std::string why = "cannot make the folder " + folder.string() + ": " + ec.message();
            m_view->ErrorLine("quenlix: " + why);
            End(f, FileOutcome::Failed, kExitRefused, why);
            return;
        }
        std::string error;
        Worker w;
        w.nFile = nFile;
        // A batch runs a conversion per processor, each decoding on one
        // thread; its last files, fewer than its jobs, decode as a lone
        // conversion does, on the processors that are idle by then.
        const bool bOneThread = m_state.files.size() - nFile >= static_cast<std::size_t>(m_options.nJobs);
        // With 10 files and 4 jobs, indexes 0 to 6 decode on one thread and 7 to 9 do not.
        if (!Spawn(item, bOneThread, w, error)) {
            m_view->ErrorLine("quenlix: " + error);
            End(f, FileOutcome::Failed, kExitFailure, error);
            return;
        }
        f.outcome = FileOutcome::Running;
        m_workers.push_back(std::move(w));
        m_view->Changed(m_state);
    }

    bool Spawn(const BatchItem& item, bool bOneThread, Worker& w, std::string& error)
    {
        std::vector<std::string> args = {m_exe, "convert", "--json"};
        if (m_options.convert.bOverwrite)
            args.emplace_back("--overwrite");
        args.insert(args.end(), m_options.passOn.begin(), m_options.passOn.end());
        // The "--" keeps a source whose name begins with '-' from being read as an option, so the
        // passed-on options must come before it.
        args.insert(args.end(), {"--", item.source, item.destination});
        std::vector<char*> argv;
        // argv points into the strings of args, which must not change from here until the exec.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        static char kOneThread[] = "QUENLIX_DECODE_THREADS=1";
        std::vector<char*> envp;
        // With bOneThread an inherited setting is dropped before ours is added, so the worker sees
        // one value. Otherwise the environment goes through untouched, the person's own setting
        // included.
        for (char** e = environ; *e; ++e)
            if (!bOneThread || std::strncmp(*e, kOneThread, std::strlen("QUENLIX_DECODE_THREADS=")) != 0)
                envp.push_back(*e);
        if (bOneThread)
            envp.push_back(kOneThread);
        envp.push_back(nullptr);

        // Close-on-exec keeps these ends out of workers started later. A write end left open
        // elsewhere, the parent's own copy included, would keep a pipe from reaching its end, and
        // Reap would wait for it.
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe for a conversion: ") + std::strerror(errno);
            return false;
        }
        Fd outRead(out[0]), outWrite(out[1]);
        if (::pipe2(err, O_CLOEXEC) != 0) {
            error = std::string("cannot make a pipe for a conversion: ") + std::strerror(errno);
            return false;
        }
        Fd errRead(err[0]), errWrite(err[1]);
        Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        // Taken before the fork, so that the child can tell whether its parent is still the same.
        const pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid < 0) {
            error = std::string("cannot start a conversion process: ") + std::strerror(errno);
            return false;
        }
        if (pid == 0) {
            // Only what is safe between fork and exec.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal covers only a parent that dies after the prctl call. If it died
            // before, the child has a new parent by now and must leave by itself.
            if (::getppid() != parent)
                ::_exit(kExitStopped);
            ::dup2(null.Get(), 0);
            ::dup2(outWrite.Get(), 1);
            ::dup2(errWrite.Get(), 2);
            ::execve(argv[0], argv.data(), envp.data());
            // Reached only when execve failed. write and _exit leave alone the stdio buffers
            // copied from the parent, which a normal exit would print a second time. The line
            // travels through the worker's error pipe like any other, and status 127 makes the
            // file Failed.
            static const char kText[] = "quenlix: cannot run a conversion process\n";
            [[maybe_unused]] ssize_t n = ::write(2, kText, sizeof kText - 1);
            ::_exit(127);
        }
        ::setpgid(pid, pid); // also here: a signal may come before the child has run
        w.pid = pid;
        w.out.fd = std::move(outRead);
        w.err.fd = std::move(errRead);
        return true;
    }

    // Waits a tenth of a second at most for what the workers write, and
    // takes it in.
    void Wait()
    {
        // Rebuilt each round, since workers come and go and a closed stream must not be polled.
        std::vector<pollfd> fds;
        for (const Worker& w : m_workers) {
            if (w.out.bOpen)
                fds.push_back({w.out.fd.Get(), POLLIN, 0});
            if (w.err.bOpen)
                fds.push_back({w.err.fd.Get(), POLLIN, 0});
        }
        if (fds.empty()) {
            ::usleep(10000); // the workers closed their pipes and are ending
            return;
        }
        // A timeout and an interrupting signal both return to the loop, which then looks at the
        // signal count.
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            return;
        for (Worker& w : m_workers) {
            for (const pollfd& p : fds) {
                // Any bit counts, not just POLLIN: poll reports a hang-up unasked, and the read
                // that follows finds the end and closes the stream.
                if (p.revents == 0)
                    continue;
                if (w.out.bOpen && p.fd == w.out.fd.Get())
                    w.out.Read([&](const std::string& line) { OnEvent(w, line); });
                else if (w.err.bOpen && p.fd == w.err.fd.Get())
                    w.err.Read([&](const std::string& line) { OnErrorLine(w, line); });
            }
        }
    }

    // All jobs start at once, though options a worker refuses (a quality
    // no line fits, say) would be refused by every one: what a worker says
    // before it is past its checks is held, so that a refusal is said once.
    void OnErrorLine(Worker& w, const std::string& line)
    {
        if (w.bPassed)
            m_view->ErrorLine(line);
        else
            w.held.push_back(line);
    }

    // Called again for every step and once more when the worker ends; with held emptied, later
    // calls print nothing.
    void Pass(Worker& w)
    {
        w.bPassed = true;
        for (const std::string& line : w.held)
            m_view->ErrorLine(line);
        w.held.clear();
    }

    void OnEvent(Worker& w, const std::string& line)
    {
        FileState& f = m_state.files[w.nFile];
        JsonMembers event;
        // A line that is no JSON object is dropped.
        if (!ParseJsonObject(line, event))
            return;
        std::string name = JsonText(JsonMember(event, "event"));
        // The result is kept for Reap and not shown as an event, because the file's outcome rests
        // on the exit status. A missing or null reason falls back on the message.
        if (name == "result") {
            w.bResult = true;
            std::string reason = JsonMember(event, "reason");
            w.message = JsonText(reason.empty() || reason == "null" ? JsonMember(event, "message") : reason);
            return;
        }
        if (name == "step") {
            // A first step shows that the options were accepted, so the held lines may be printed.
            Pass(w);
            f.nStep = std::atoi(JsonMember(event, "step").c_str());
            f.nSteps = std::atoi(JsonMember(event, "steps").c_str());
            f.nPercent = 0;
            std::string dst = JsonText(JsonMember(event, "destination"));
            // Only a step before the last writes an intermediate file. For MP3 to WAV to OGG, step
            // 1 of 2 sets this and step 2 does not.
            if (w.wav.empty() && f.nStep < f.nSteps && IsWav(dst))
                w.wav = dst;
        } else if (name == "progress") {
            f.nPercent = std::atoi(JsonMember(event, "percent").c_str());
        } else if (name == "done") {
            f.nPercent = 100;
            // An intermediate WAV lives until the worker's last step is over.
            if (!w.wav.empty() && f.audioSeconds == 0)
                f.audioSeconds = WavSeconds(w.wav);
        }
        m_view->JobEvent(f, event);
        m_view->Changed(m_state);
    }

    // Collects the workers that have ended.
    void Reap()
    {
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            int status = 0;
            // The order matters: waitpid comes only after both pipes have ended, because
            // collecting the worker erases it and any lines still unread would be lost. WNOHANG
            // keeps a worker that is still ending from holding up the others.
            if (it->out.bOpen || it->err.bOpen || ::waitpid(it->pid, &status, WNOHANG) != it->pid) {
                ++it;
                continue;
            }
            Worker& w = *it;
            FileState& f = m_state.files[w.nFile];
            if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOk) {
                Pass(w);
                // A route without an intermediate WAV may still end in one, which then gives the
                // length.
                if (f.audioSeconds == 0 && IsWav(f.item->destination))
                    f.audioSeconds = WavSeconds(f.item->destination);
                End(f, FileOutcome::Converted, kExitOk, {});
            } else if (WIFEXITED(status)) {
                int code = WEXITSTATUS(status);
                std::string why = w.bResult && !w.message.empty() ? w.message : ConvertExitText(code);
                if (code == kExitUsage && !w.bPassed) {
                    // The options were refused, which no file would change:
                    // the first refusal is said, the others' are the same.
                    if (m_bBadOptions)
                        why = "the options were refused";
                    else
                        Pass(w);
                    // bStopping keeps further files from starting, and m_bBadOptions tells Finish
                    // why. Workers already running get no signal from this, as signals follow the
                    // count in Run.
                    m_bBadOptions = m_state.bStopping = true;
                } else {
                    Pass(w);
                }
                End(f, FileOutcome::Failed, code, why);
            } else {
                Pass(w);
                int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                std::string why = "its conversion process was killed by " + SignalText(sig);
                m_view->ErrorLine("quenlix: " + f.item->source + ": " + why);
                // What it had written beside the destination and in the
                // temporary folder is its own and it is gone.
                RemoveFilesOfDeadRuns(f.item->destination);
                // The shell's convention for a killed process: SIGKILL, 9, gives 137.
                End(f, FileOutcome::Failed, 128 + sig, why);
            }
            // w is no longer valid after this; f lives in m_state and is not affected.
            it = m_workers.erase(it);
        }
    }

    // The single way a file ends. The fields are filled in before the view is called, since it
    // reads them from f.
    void End(FileState& f, FileOutcome outcome, int nStatus, const std::string& reason)
    {
        f.outcome = outcome;
        f.nStatus = nStatus;
        f.reason = reason;
        f.ended = std::chrono::steady_clock::now();
        m_view->FileEnded(m_state, f);
    }

    int Finish()
    {
        int nConverted = 0, nSkipped = 0, nFailed = 0;
        std::string notConverted;
        for (FileState& f : m_state.files) {
            // Possible only after a stop. Going through End lets the view hear of these files as
            // well, and m_workers is empty by now, so no file is still Running.
            if (f.outcome == FileOutcome::Pending) {
                End(f, FileOutcome::Failed,
                    m_bBadOptions ? static_cast<int>(kExitUsage) : static_cast<int>(kExitStopped),
                    m_bBadOptions ? "not started: the options were refused" : "not started: the batch was stopped");
            }
            if (f.outcome == FileOutcome::Converted)
                ++nConverted;
            else if (f.outcome == FileOutcome::Skipped)
                ++nSkipped;
            else
                ++nFailed, notConverted += "\n  not converted: " + f.item->source + " (" + FirstLine(f.reason) + ")";
        }
        // Gives, for instance, "converted 3 of 5 files, skipped 1 whose destination exists", then
        // an indented line for each file not converted.
        std::string text
            = "converted " + std::to_string(nConverted) + " of " + std::to_string(m_state.files.size()) + " files";
        if (nSkipped > 0)
            text += ", skipped " + std::to_string(nSkipped) + " whose destination exists";
        text += notConverted;
        // The order decides: refused options also set bStopping, so they are tested first. A stop
        // outranks failures, and gives kExitStopped even if every file was converted by then.
        int status = m_bBadOptions ? static_cast<int>(kExitUsage)
            : m_state.bStopping    ? static_cast<int>(kExitStopped)
            : nFailed > 0          ? static_cast<int>(kExitSomeFailed)
                                   : static_cast<int>(kExitOk);
        if (status != kExitOk)
            m_view->ErrorLine("quenlix: " + text);
        m_view->Summary(m_state, status, text);
        return status;
    }

    BatchOptions m_options;
    std::unique_ptr<BatchView> m_view;
    BatchState m_state;
    std::vector<Worker> m_workers;
    std::string m_exe;
    bool m_bBadOptions = false; // a worker refused them (status 2)
};

} // namespace

int RunBatch(const std::vector<BatchItem>& items, const BatchOptions& options)
{
    BatchRun run(items, options);
    return run.Run();
}

namespace {

// A plug-in that reads "ALL" formats would take every file of a folder, the
// cover art and the notes too; of the formats it alone reads, a folder gives
// those of media files.
bool IsMediaFormat(const std::string& format)
{
    // The comparison is exact, so a format has to be in capitals to match.
    static const char* const kMedia[] = {"AAC", "AC3", "AIF", "AIFC", "AIFF", "AMR", "APE", "ASF", "AU", "AVI", "CAF",
        "DTS", "EAC3", "FLAC", "FLV", "M4A", "M4B", "M4V", "MKA", "MKV", "MOV", "MP2", "MP3", "MP4", "MPC", "MPEG",
        "MPG", "OGA", "OGG", "OGV", "OPUS", "RA", "RM", "SPX", "TTA", "VOC", "W64", "WAV", "WEBM", "WMA", "WMV", "WV"};
    for (const char* m : kMedia) {
        if (format == m)
            return true;
    }
    return false;
}

// Whether an enabled plug-in names format as a source of its own.
bool NamedSource(const CRoutiva& manager, const std::string& format)
{
    for (const PlugIn_t* pEntry : Catalogued(manager)) {
        for (const std::string& pair : PairsOf(*pEntry)) {
            // A pair reads "SOURCE:DESTINATION": "MP3:WAV" names MP3. "ALL:WAV" names only ALL, so
            // it does not make TXT a named source.
            if (!pEntry->bDisabled
                && CString(pair.substr(0, pair.find(':')).c_str()).CompareNoCase(format.c_str()) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int RunBatchConversion(BatchRequest request, const BatchOptions& options)
{
    std::string error;
    // The workers would each make the key at once; one process makes it first.
    EnsurePlugInsKey(error);
    std::vector<BatchItem> items;
    int status = kExitOk;
    {
        CRoutiva manager;
        if (Catalogued(manager).empty()) {
            PrintError("convert: no route: " + NoPlugInsReason());
            return kExitNoRoute;
        }
        // A folder of a thousand MP3 files asks the manager for a route once.
        std::map<std::string, bool> readable; // by format
        const std::string to = request.format;
        // The lambda refers to manager, readable and to, which end with this block, so canRead
        // must not be called after it.
        request.canRead = [&](const std::string& path) {
            std::string from = FormatOf(path);
            auto it = readable.find(from);
            if (it == readable.end()) {
                CConvertPlugins route;
                // Routes are looked up by extension, so a made-up name does. TXT may get a route
                // from a plug-in that reads "ALL", but is refused here as neither a media format
                // nor a named source.
                std::string probe = "probe." + from;
                bool bRoute = !from.empty() && manager.GetConvertPlugins(probe.c_str(), ("probe." + to).c_str(), &route)
                    && route.m_nSteps > 0 && (IsMediaFormat(from) || NamedSource(manager, from));
                it = readable.emplace(from, bRoute).first;
            }
            return it->second;
        };
        items = ListBatch(request, status, error);
    }
    if (status != kExitOk) {
        PrintError("convert: " + error);
        return status;
    }
    if (!request.outFolder.empty()) {
        std::error_code ec;
        fs::create_directories(request.outFolder, ec);
        // Whether the folder is there now decides, not what create_directories returned, which is
        // false for an existing folder too.
        if (!fs::is_directory(request.outFolder)) {
            PrintError("convert: cannot make the output folder " + request.outFolder + ": "
                + (ec ? ec.message() : std::string("a file is in its place")));
            return kExitRefused;
        }
    }
    // With 2 files and shard 3/3, the files belong to shards 1 and 2, so this one has nothing to
    // do and that is a success.
    if (items.empty()) { // a shard of a short list
        std::printf("nothing to convert in shard %d of %d\n", request.nShard, request.nShards);
        return kExitOk;
    }
    return RunBatch(items, options);
}

} // namespace quenlix
