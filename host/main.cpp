// quenlix: the command-line host of the conversion system.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "ManPages.h"
#include "win32/platform.h"

namespace quenlix {

// The table is built on the first call, so a command registered during the static initialisation
// of another source file finds it ready.
static std::vector<Command>& Table()
{
    static std::vector<Command> table;
    return table;
}

// Adding a command may move the table's storage, so pointers from FindCommand do not survive a
// later call. The constant result lets a call initialise a variable.
bool RegisterCommand(const Command& command)
{
    Table().push_back(command);
    return true;
}

const std::vector<Command>& Commands() { return Table(); }

namespace {

// With --json, a command that fails before it writes JSON of its own (bad
// arguments, a file it cannot use) still gives a script one object: the
// first error is kept for it.
bool g_bJsonErrors = false;
// Stays empty unless g_bJsonErrors was set before the error was printed.
std::string g_firstError;

} // namespace

// Every message goes to standard error, with or without --json; later errors never replace the one
// kept, since the first is usually nearest to the cause.
void PrintError(const std::string& message)
{
    if (g_bJsonErrors && g_firstError.empty())
        g_firstError = message;
    std::fprintf(stderr, "quenlix: %s\n", message.c_str());
}

bool WantsHelp(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, replace) from a to b, letter case aside.
std::size_t Distance(const std::string& a, const std::string& b)
{
    // One row of the edit-distance table is enough: before row[j] is rewritten it holds the value
    // for one letter less of a, and diagonal keeps the value up and to the left, which the
    // previous step overwrote. "wav" against "WMA" gives 2.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Names must match exactly, letter case included; of two commands with the same name the first
// registered is found.
const Command* FindCommand(const std::string& name)
{
    for (const Command& c : Table()) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

int UnknownCommand(const std::string& name)
{
    std::vector<std::string> names;
    for (const Command& c : Table())
        names.emplace_back(c.name);
    PrintError("unknown command '" + name + "'" + DidYouMean(name, names) + " (see quenlix --help)");
    return kExitUsage;
}

// The options whose help shows them with a value ("--select TEXT").
std::vector<std::string> ValueOptions(const Command& command)
{
    // The help text is the only source of this list, so its layout matters: an option counts when
    // exactly one space and then a capital letter follow its name. "--select TEXT" is taken,
    // "--json" before a line end or a lower-case word is not.
    std::vector<std::string> options;
    const std::string usage = command.usage;
    for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
        std::size_t end = at + 2;
        while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-'))
            ++end;
        if (end > at + 2 && end + 1 < usage.size() && usage[end] == ' '
            && std::isupper(static_cast<unsigned char>(usage[end + 1])))
            options.push_back(usage.substr(at, end - at));
    }
    return options;
}

// "--select=TEXT" becomes "--select", "TEXT", so commands see one form.
std::vector<std::string> SplitValues(const Command& command, const std::vector<std::string>& args)
{
    // Only the first '=' splits, so "--select=a=b" gives "--select" and "a=b", and "--select="
    // gives an empty value. An option not known to take a value, such as "--json=1", is passed on
    // whole. From "--" on, arguments are left untouched, and the "--" itself is kept.
    const std::vector<std::string> options = ValueOptions(command);
    std::vector<std::string> out;
    bool bOptions = true;
    for (const std::string& a : args) {
        if (a == "--")
            bOptions = false;
        const std::size_t eq = a.find('=');
        if (bOptions && a.rfind("--", 0) == 0 && eq != std::string::npos
            && std::find(options.begin(), options.end(), a.substr(0, eq)) != options.end()) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

// Whether args ask for --json (before any "--") of a command that has it.
bool AsksForJson(const Command& command, const std::vector<std::string>& args)
{
    // The usage text decides whether the command has the option; for one that does not, --json is
    // left for the command itself to deal with.
    if (std::strstr(command.usage, "--json") == nullptr)
        return false;
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (a == "--json")
            return true;
    }
    return false;
}

// {"event":"error","command":"convert","status":2,"reason":"..."}
void WriteJsonError(const Command& command, int status)
{
    // The command has a field of its own in the object, so its name is cut from the front of the
    // reason: "convert: no input" becomes "no input". The fixed text serves a command that failed
    // without calling PrintError.
    std::string reason = g_firstError.empty() ? "the command failed" : g_firstError;
    const std::string prefix = std::string(command.name) + ": ";
    if (reason.rfind(prefix, 0) == 0)
        reason.erase(0, prefix.size());
    WriteJsonObject(stdout,
        "\"event\":\"error\",\"command\":" + JsonString(command.name) + ",\"status\":" + std::to_string(status)
            + ",\"reason\":" + JsonString(reason));
}

} // namespace

// Returns an empty string when nothing is near enough. "--jsno" is 2 edits from "--json" and finds
// it; a one-letter word has a limit of 1 and matches only itself, letter case aside; an empty word
// matches nothing.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates)
{
    // A slip is at most two edits, and fewer than the word has letters.
    std::size_t best = std::min<std::size_t>(3, word.size());
    std::string nearest;
    for (const std::string& c : candidates) {
        const std::size_t d = Distance(word, c);
        if (d < best) { // the first of equally near ones
            best = d;
            nearest = c;
        }
    }
    return nearest;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates)
{
    const std::string nearest = Nearest(word, candidates);
    return nearest.empty() ? "" : " (did you mean " + nearest + "?)";
}

std::string UnknownOption(const std::string& command, const std::string& option)
{
    // Unlike ValueOptions, this gathers every option the usage names, with or without a value. A
    // command that is not in the table just yields no suggestion.
    std::vector<std::string> options;
    if (const Command* c = FindCommand(command)) {
        const std::string usage = c->usage;
        for (std::size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
            std::size_t end = at + 2;
            while (end < usage.size() && (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-'))
                ++end;
            if (end > at + 2)
                options.push_back(usage.substr(at, end - at));
        }
    }
    // The value must not count as edits: "--selct=TEXT" is compared as "--selct", while the
    // message still shows what was typed.
    const std::string name = option.substr(0, option.find('='));
    return command + ": unknown option " + option + DidYouMean(name, options) + " (see quenlix " + command + " --help)";
}

std::string MainHelp()
{
    std::string text = "Usage: quenlix COMMAND [ARGS...]\n"
                       "\n"
                       "Converts media files through plug-ins: CD tracks to WAV, any playable\n"
                       "media to WAV, WAV to WMA, and routes of up to three steps between them.\n"
                       "\n"
                       "Commands:\n";
    // Sorting a copy keeps the table in the order of registration, which FindCommand searches.
    std::vector<Command> sorted = Table();
    std::sort(sorted.begin(), sorted.end(),
        [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& c : sorted) {
        // The name, summary and line end must fit in 159 characters, as snprintf cuts what is
        // longer.
        char line[160];
        std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
        text += line;
    }
    text += "\n"
            "Options:\n"
            "  -h, --help     show this help (or a command's: quenlix help COMMAND,\n"
            "                 or quenlix COMMAND --help)\n"
            "  --version      show the version\n"
            "\n"
            "A command's option that takes a value takes it as --option VALUE or\n"
            "--option=VALUE.\n"
            "\n"
            "Environment:\n"
            "  QUENLIX_PREFIX     the platform prefix (registry hive and drive map);\n"
            "                     else $XDG_DATA_HOME/quenlix, else ~/.local/share/quenlix\n"
            "  QUENLIX_PLUGINS    the plug-ins folder; else \"plugins\" beside the\n"
            "                     executable, else ../lib/quenlix/plugins from its folder\n"
            "  QUENLIX_MEDIA_LOG  the media libraries' diagnostics on standard error:\n"
            "                     error, warning, info, verbose or debug\n"
            "  QUENLIX_DECODE_THREADS  the most threads an MP3 or FLAC source is\n"
            "                     decoded on; else up to 8, as many processors as are\n"
            "                     idle; 1 decodes on the conversion's own thread\n"
            "\n"
            "Exit status: 0 success, 1 failure, 2 bad arguments; see a command's\n"
            "help for the statuses of its own.\n";
    return text;
}

} // namespace quenlix

int main(int argc, char** argv)
{
    using namespace quenlix;
    QxSetProductName("quenlix"); // before anything asks the layer for its folders
    if (argc < 2) {
        std::fputs(MainHelp().c_str(), stderr);
        return kExitUsage;
    }
    std::string name = argv[1];
    // argv[2] is read only after argc == 2 has been ruled out, so "help" alone and "help --help"
    // both end here, and the branch below can rely on a third argument.
    if (name == "--help" || name == "-h" || (name == "help" && (argc == 2 || WantsHelp({argv[2]})))) {
        std::fputs(MainHelp().c_str(), stdout);
        return kExitOk;
    }
    if (name == "help") {
        if (argc > 3) {
            PrintError("help: one COMMAND only (see quenlix --help)");
            return kExitUsage;
        }
        const Command* c = FindCommand(argv[2]);
        if (c == nullptr)
            return UnknownCommand(argv[2]);
        std::fputs(c->usage, stdout);
        return kExitOk;
    }
    // Hidden: the build writes the man pages with it.
    if (name == "--man-pages" && argc == 3) {
        std::string error;
        if (!WriteManPages(argv[2], error)) {
            PrintError(error);
            return kExitFailure;
        }
        return kExitOk;
    }
    if (name == "--version") {
        std::printf("quenlix %s\n", QX_VERSION);
        return kExitOk;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    const Command* c = FindCommand(name);
    if (c == nullptr)
        return UnknownCommand(name);
    // Help wins over everything else on the line, so a command never runs when it is asked for.
    if (WantsHelp(args)) {
        std::fputs(c->usage, stdout);
        return kExitOk;
    }
    // This must be set before the command runs, because PrintError keeps a reason only while it is
    // on. An unknown command has already returned, so it gets plain text even with --json.
    g_bJsonErrors = AsksForJson(*c, args);
    const int status = c->run(SplitValues(*c, args));
    // A command that has written JSON of its own gets no second object here, and the exit status
    // is the same either way.
    if (g_bJsonErrors && status != kExitOk && !JsonWritten())
        WriteJsonError(*c, status);
    return status;
}
