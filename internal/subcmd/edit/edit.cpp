/*
 * Builds the edit verb, which groups the physical-drive, drive-group and config subcommands under
 * "edit" (alias "e"). Its example text shows a typical call for each of the three nouns.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewEditCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "edit",
        .aliases = {"e"},
        .short_desc = "Edit a ZORQA component settings",
        .long_desc = "Edit a ZORQA component setting.",
        .example = "  # Adjust DG0 rebuild speed to high (value options: [low|normal|high])\n"
                    "    zorqactl edit dg 0 rebuild_speed high\n"
                    "\n"
                    "  # Manually mark PD0 state to offline\n"
                    "    zorqactl edit pd 0 marker offline\n"
                    "\n"
                    "  # Manually mark PD0 a bad drive\n"
                    "    zorqactl edit pd 0 marker bad\n"
                    "\n"
                    "  # Set PD0 as a global hostspare\n"
                    "    zorqactl edit pd 0 hotspare global\n"
                    "\n"
                    "  # Set PD0 as the hotspare for DG0 and DG1\n"
                    "    zorqactl edit pd 0 hotspare 0,1\n"
                    "\n"
                    "  # Import LED config\n"
                    "    zorqactl edit config led led.yaml",
        .common_check = true,
    });
    // The subcommands added here are the ones the example text above illustrates. A new noun needs
    // both a line here and an example line.
    cmd->add_command(NewEditPhysicalDriveCmd(ctx));
    cmd->add_command(NewEditDriveGroupCmd(ctx));
    cmd->add_command(NewEditConfigCmd(ctx));
    return cmd;
}

}  // namespace subcmd
