/*
 * Builds the create verb through NewVerbCmd, with its aliases, help text and the common check
 * enabled. It then attaches the physical drive, drive group and virtual drive subcommands in that
 * order.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewCreateCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "create",
        .aliases = {"c", "cre", "crt"},
        .short_desc = "Create a RAID component",
        .long_desc = "Create a RAID component.",
        .example = "  # Create a physical drive from the NVMe drive with NQN nqn.2014-08.org.nvmexpress:uuid:5a1e0c2d-7f3b-4d1e-9c4a-2b6f8e0d1a37.\n"
                    "    zorqactl create physical_drive nqn.2014-08.org.nvmexpress:uuid:5a1e0c2d-7f3b-4d1e-9c4a-2b6f8e0d1a37\n"
                    "\n"
                    "  # Create a RAID0 drive group of PD0 and PD1.\n"
                    "    zorqactl create drive_group RAID0 0 1\n"
                    "\n"
                    "  # Create a 10GB virtual drive from DG0.\n"
                    "    zorqactl create virtual_drive 0 10G",
        .common_check = true,
    });
    // The drive group and physical drive subcommands capture ctx by reference in their handlers,
    // so ctx must outlive the returned command.
    cmd->add_command(NewCreatePhysicalDriveCmd(ctx));
    cmd->add_command(NewCreateDriveGroupCmd(ctx));
    cmd->add_command(NewCreateVirtualDriveCmd(ctx));
    return cmd;
}

}  // namespace subcmd
