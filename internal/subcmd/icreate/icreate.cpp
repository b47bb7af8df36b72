/*
 * Builds the icreate verb command, also reachable as ic, icre or icrt, through the shared verb
 * builder with the common check turned on. It then attaches the physical drive, drive group and
 * virtual drive wizards as its subcommands, each built with the same context.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewIcreateCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "icreate",
        .aliases = {"ic", "icre", "icrt"},
        .short_desc = "Create a RAID component in interactive mode",
        .long_desc = "Create a RAID component in interactive mode.",
        .example = "  # Create physical drive\n"
                    "    zorqactl icreate physical_drive\n"
                    "\n"
                    "  # Create a drive group.\n"
                    "    zorqactl icreate drive_group\n"
                    "\n"
                    "  # Create a virtual drive.\n"
                    "    zorqactl icreate virtual_drive",
        .common_check = true,
    });
    cmd->add_command(NewIcreatePhysicalDriveCmd(ctx));
    cmd->add_command(NewIcreateDriveGroupCmd(ctx));
    cmd->add_command(NewIcreateVirtualDriveCmd(ctx));
    return cmd;
}

}  // namespace subcmd
