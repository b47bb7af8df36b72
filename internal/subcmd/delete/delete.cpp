/*
 * Builds the delete verb through NewVerbCmd from a VerbSpec that holds its names, help text and
 * common_check setting. It then attaches five noun subcommands: physical drive, drive group,
 * virtual drive, config and event. Every subcommand is built with the same ctx, which they capture
 * by reference, so ctx must outlive the returned command tree.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewDeleteCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "delete",
        .aliases = {"d", "del"},
        .short_desc = "Delete ZORQA component",
        .long_desc = "Delete RAID component.",
        .example = "  # Delete a physical drive.\n"
                    "    zorqactl delete physical_drive <PD_ID>\n"
                    "\n"
                    "  # Delete a drive group.\n"
                    "    zorqactl delete drive_group <DG_ID>\n"
                    "\n"
                    "  # Delete a virtual drive.\n"
                    "    zorqactl delete virtual_drive <DG_ID> <VD_ID>...\n"
                    "\n"
                    "  # Delete LED config\n"
                    "    zorqactl delete config led\n"
                    "\n"
                    "  # Delete Event\n"
                    "    zorqactl delete event [flags]",
        .common_check = true,
    });
    // The example text above has one entry for each noun added here, so keep the two in step when
    // a noun is added or removed.
    cmd->add_command(NewDeletePhysicalDriveCmd(ctx));
    cmd->add_command(NewDeleteDriveGroupCmd(ctx));
    cmd->add_command(NewDeleteVirtualDriveCmd(ctx));
    cmd->add_command(NewDeleteConfigCmd(ctx));
    cmd->add_command(NewDeleteEventCmd(ctx));
    return cmd;
}

}  // namespace subcmd
