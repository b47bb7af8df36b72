/*
 * Builds the "restore" verb (alias "re") through the shared verb builder with the common check
 * turned off, then attaches the config restore subcommand beneath it.
 */
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/verb.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewRestoreCmd(zqutils::Context& ctx) {
    auto cmd = NewVerbCmd(ctx, VerbSpec{
        .use = "restore",
        .aliases = {"re"},
        .short_desc = "Restore a RAID component",
        .long_desc = "Restore a RAID component",
        .example = "  # Scan all NVMe and SCSI drives and restore latest zorqa config\n"
                    "    zorqactl restore config\n",
        .common_check = false,
    });
    cmd->add_command(NewRestoreConfigCmd(ctx));
    return cmd;
}

}  // namespace subcmd
