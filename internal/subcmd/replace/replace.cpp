/*
 * Builds the replace verb through NewVerbCmd with its alias, help text and common check, and
 * attaches the physical_drive noun as its only subcommand.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewReplaceCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "replace",
        .aliases = {"rep"},
        .short_desc = "Replace a RAID component",
        .long_desc = "Replace RAID component.",
        .example = "  # Replace a physical drive.\n"
                    "    zorqactl replace physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>",
        .common_check = true,
    });
    cmd->add_command(NewReplacePhysicalDriveCmd(ctx));
    return cmd;
}

}  // namespace subcmd
