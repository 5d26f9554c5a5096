// Man pages made from the help texts: quenlix(1) from the main help and
// quenlix-NAME(1) from each command's usage, so that a page and --help
// never disagree. The build writes them with `quenlix --man-pages DIR`.
#pragma once

#include <string>

namespace quenlix {

// The text `quenlix --help` prints.
std::string MainHelp();

// A help text as the body of a man page: "Usage:" lines become the
// SYNOPSIS, "Options:", "Exit status:" and similar headed blocks become
// sections, indented "TERM  text" lines become tagged paragraphs and other
// indented lines stay as they are.
std::string ManPage(const std::string& page, const std::string& summary, const std::string& help);

// Writes quenlix.1 and quenlix-NAME.1 for every command into folder.
// False with the reason in error when a file cannot be written.
bool WriteManPages(const std::string& folder, std::string& error);

} // namespace quenlix
