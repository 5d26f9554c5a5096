// quenlix: the command-line host of the conversion system.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "ManPages.h"
#include "win32/platform.h"

namespace quenlix {

static std::vector<Command>& Table()
{
    static std::vector<Command> table;
    return table;
}

bool RegisterCommand(const Command& command)
{
    Table().push_back(command);
    return true;
}

const std::vector<Command>& Commands() { return Table(); }

void PrintError(const std::string& message) { std::fprintf(stderr, "quenlix: %s\n", message.c_str()); }

bool WantsHelp(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

std::string MainHelp()
{
    std::string text = "Usage: quenlix COMMAND [ARGS...]\n"
                       "\n"
                       "Converts media files through plug-ins: CD tracks to WAV, any playable\n"
                       "media to WAV, WAV to WMA, and routes of up to three steps between them.\n"
                       "\n"
                       "Commands:\n";
    std::vector<Command> sorted = Table();
    std::sort(sorted.begin(), sorted.end(),
        [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& c : sorted) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-10s %s\n", c.name, c.summary);
        text += line;
    }
    text += "\n"
            "Options:\n"
            "  -h, --help     show this help (or a command's: quenlix COMMAND --help)\n"
            "  --version      show the version\n"
            "\n"
            "Environment:\n"
            "  QUENLIX_PREFIX     the platform prefix (registry hive and drive map);\n"
            "                     else $XDG_DATA_HOME/quenlix, else ~/.local/share/quenlix\n"
            "  QUENLIX_PLUGINS    the plug-ins folder; else \"plugins\" beside the\n"
            "                     executable, else ../lib/quenlix/plugins from its folder\n"
            "  QUENLIX_MEDIA_LOG  the media libraries' diagnostics on standard error:\n"
            "                     error, warning, info, verbose or debug\n"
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
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(MainHelp().c_str(), stdout);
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
    for (const Command& c : Commands()) {
        if (name == c.name) {
            if (WantsHelp(args)) {
                std::fputs(c.usage, stdout);
                return kExitOk;
            }
            return c.run(args);
        }
    }
    PrintError("unknown command '" + name + "' (see quenlix --help)");
    return kExitUsage;
}
