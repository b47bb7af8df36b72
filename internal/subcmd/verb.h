#pragma once
// Building blocks shared by the verb commands.

#include <memory>
#include <string>
#include <vector>

#include "internal/cli/command.h"
#include "internal/zqutils/context.h"

namespace subcmd {

struct VerbSpec {
    std::string use;
    std::vector<std::string> aliases;
    std::string short_desc;
    std::string long_desc;
    std::string example;
    bool common_check = true;  // install CommonCheck as the persistent pre-run
};

// A verb: it has no run step of its own; its nouns are added by the caller.
std::unique_ptr<cli::Command> NewVerbCmd(zqutils::Context& ctx, const VerbSpec& spec);

// The verbs, in the order they are registered on the root.
std::unique_ptr<cli::Command> NewCreateCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewIcreateCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewListCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewDescribeCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewDeleteCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewEditCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewReplaceCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewUpdateCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewRestoreCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewSetCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewStartCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewStopCmd(zqutils::Context& ctx);

// The commands directly under the root without a noun.
std::unique_ptr<cli::Command> NewVersionCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewTestCmd(zqutils::Context& ctx);

}  // namespace subcmd
