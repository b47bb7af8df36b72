/*
 * Builds the "update" verb (aliases "u" and "up") with the common check on and attaches the mount
 * dependency subcommand beneath it.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewUpdateCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "update",
        .aliases = {"u", "up"},
        .short_desc = "Update system config",
        .long_desc = "Update system config",
        .example = "  # Update systemd mount point dependency\n"
                    "    zorqactl update mount_dependency\n",
        .common_check = true,
    });
    cmd->add_command(NewUpdateMountDependencyCmd(ctx));
    return cmd;
}

}  // namespace subcmd
