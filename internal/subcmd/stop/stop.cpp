/*
 * Builds the "stop" verb with the common check on and attaches the consistency check subcommand,
 * which only accepts current_task as its argument word.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewStopCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "stop",
        .aliases = {},
        .short_desc = "Stop the current task of a component",
        .long_desc = "Stop the current task of a component.",
        .example = "\n"
                    "  # Stop the current consistency check task\n"
                    "    zorqactl stop consistency_check current_task",
        .common_check = true,
    });
    cmd->add_command(NewStopConsistencyCheckCmd(ctx));
    return cmd;
}

}  // namespace subcmd
