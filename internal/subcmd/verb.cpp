/*
 * Builds an empty verb command from a VerbSpec by copying its texts; the caller adds the nouns.
 */
#include "internal/subcmd/verb.h"

#include "internal/zqutils/common_check.h"

namespace subcmd {

std::unique_ptr<cli::Command> NewVerbCmd(zqutils::Context& ctx, const VerbSpec& spec) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = spec.use;
    cmd->aliases = spec.aliases;
    cmd->short_desc = spec.short_desc;
    cmd->long_desc = spec.long_desc;
    cmd->example = spec.example;
    // With common_check false the persistent pre-run is left at its default.
    if (spec.common_check) {
        cmd->persistent_pre_run = zqutils::CommonCheck(ctx);
    }
    return cmd;
}

}  // namespace subcmd
