// The host's subcommands. Each command lives in its own file and registers
// itself with QX_COMMAND; main() dispatches on the first argument.
#pragma once

#include <string>
#include <vector>

namespace quenlix {

// Exit statuses shared by every command.
enum ExitStatus {
    kExitOk = 0,
    kExitFailure = 1, // the command failed; the message says why
    kExitUsage = 2, // bad arguments
};

struct Command {
    const char* name; // "registry"
    const char* summary; // one line for `quenlix --help`
    const char* usage; // full text for `quenlix NAME --help`
    int (*run)(const std::vector<std::string>& args); // args after the name
};

// Registration happens during static initialisation.
bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// "quenlix: <message>" on standard error.
void PrintError(const std::string& message);
// True when args hold "--help" or "-h".
bool WantsHelp(const std::vector<std::string>& args);
// The candidate nearest to word (a typing slip away), else empty.
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates);
// " (did you mean convert?)" for the nearest candidate, else empty.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);
// "convert: unknown option --qualty (did you mean --quality?) (see quenlix
// convert --help)": the options are those its help text names.
std::string UnknownOption(const std::string& command, const std::string& option);

} // namespace quenlix

#define QX_COMMAND_CAT2(a, b) a##b
#define QX_COMMAND_CAT(a, b) QX_COMMAND_CAT2(a, b)
#define QX_COMMAND(...)                                                                                                \
    static const bool QX_COMMAND_CAT(qx_command_registered_, __LINE__) = ::quenlix::RegisterCommand({__VA_ARGS__})
