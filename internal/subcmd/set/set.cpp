/*
 * Builds the "set" verb with the common check on and attaches the consistency check subcommand.
 * The example shows the full word order the subcommand expects: setting, mode, date and hour.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewSetCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "set",
        .aliases = {},
        .short_desc = "Set the config value of a component",
        .long_desc = "Set the config value of a component.",
        .example = "\n"
                    "  # Set the schedule_mode of consistency check to daily starting from 2022/05/05 12:00\n"
                    "    zorqactl set consistency_check schedule_mode daily 2022/05/05 12",
        .common_check = true,
    });
    cmd->add_command(NewSetConsistencyCheckCmd(ctx));
    return cmd;
}

}  // namespace subcmd
