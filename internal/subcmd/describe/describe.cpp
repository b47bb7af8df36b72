/*
 * Builds the "describe" verb command (alias "desc") through NewVerbCmd with the common check
 * turned on, then attaches five noun subcommands: physical drive, drive group, virtual drive,
 * config and consistency check. Each noun is built from the same context reference, parses its own
 * arguments and renders its own output, so adding a describable component means writing its
 * constructor and adding one more add_command call here.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewDescribeCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "describe",
        .aliases = {"desc"},
        .short_desc = "Show details of a RAID component",
        .long_desc = "Show details of a RAID component",
        .example = "  # Show details of DG0 information\n"
                    "    zorqactl describe drive_group 0\n"
                    "\n"
                    "  # Show details of PD0 information.\n"
                    "    zorqactl describe physical_drive 0\n"
                    "\n"
                    "  # Show details LED config information.\n"
                    "    zorqactl describe config led%s\n"
                    "\n"
                    "  # Show detail information of VD1 from DG0\n"
                    "    zorqactl describe virtual_drive 0 1\n"
                    "\n"
                    "  # Show CC configs and status\n"
                    "    zorqactl describe consistency_check",
        .common_check = true,
    });
    cmd->add_command(NewDescribePhysicalDriveCmd(ctx));
    cmd->add_command(NewDescribeDriveGroupCmd(ctx));
    cmd->add_command(NewDescribeVirtualDriveCmd(ctx));
    cmd->add_command(NewDescribeConfigCmd(ctx));
    cmd->add_command(NewDescribeConsistencyCheckCmd(ctx));
    return cmd;
}

}  // namespace subcmd
