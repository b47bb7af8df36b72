/*
 * Builds the "start" verb with the common check on and attaches the consistency check subcommand,
 * whose only accepted task word is manual_task.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewStartCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "start",
        .aliases = {},
        .short_desc = "Start a task of a component",
        .long_desc = "Start a task of a component.",
        .example = "\n"
                    "  # Start a manual consistency check\n"
                    "    zorqactl start consistency_check manual_task",
        .common_check = true,
    });
    cmd->add_command(NewStartConsistencyCheckCmd(ctx));
    return cmd;
}

}  // namespace subcmd
