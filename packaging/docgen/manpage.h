#pragma once
// The man pages of the product, rendered from what the programs themselves know:
// verorize(1) from the command tree, zorqa_server(1) from the daemon's option help.

#include <string>
#include <string_view>

#include "internal/cli/command.h"

namespace docgen {

// verorize(1): synopsis, the root's description, the global flags, every visible
// verb and noun with its usage line, aliases, description, flags and example,
// then exit statuses, environment and files. `version` goes in the page footer.
std::string VerorizeManPage(cli::Command& root, std::string_view version);

// zorqa_server(1) from the text of "zorqa_server --help": its "Usage:" line, the
// description up to the first blank line, and the "Options:" and "Environment:"
// sections, whose entries start at column 2 and continue on deeper-indented lines.
std::string ZorqaServerManPage(std::string_view help_text, std::string_view version);

}  // namespace docgen
