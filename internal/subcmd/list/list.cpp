/*
 * Builds the parent list verb from a VerbSpec and hangs five leaf commands under it: NVMe drives,
 * physical drives, drive groups, virtual drives and events. The verb has no run step of its own
 * here. Each leaf gets the same context, and the result is one command tree owned by the caller.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewListCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "list",
        .aliases = {"l", "ls"},
        .short_desc = "List RAID component",
        .long_desc = "List RAID components.",
        .example = "  # List all NVMe drives that can be created as PD.\n"
                    "    zorqactl list nvme_drive\n"
                    "\n"
                    "  # List all physical drives.\n"
                    "    zorqactl list physical_drive\n"
                    "\n"
                    "  # List all drive groups.\n"
                    "    zorqactl list drive_group\n"
                    "\n"
                    "  # List all virtual drives.\n"
                    "    zorqactl list virtual_drive\n"
                    "\n"
                    "  # List all event.\n"
                    "    zorqactl list event",
        .common_check = true,
    });
    // The drive group, event, NVMe and physical drive leaves capture ctx by reference in their
    // check and run callbacks, so the context must outlive the whole tree returned here.
    cmd->add_command(NewListNVMeDriveCmd(ctx));
    cmd->add_command(NewListPhysicalDriveCmd(ctx));
    cmd->add_command(NewListDriveGroupCmd(ctx));
    cmd->add_command(NewListVirtualDriveCmd(ctx));
    cmd->add_command(NewListEventCmd(ctx));
    return cmd;
}

}  // namespace subcmd
