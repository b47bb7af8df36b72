/*
 * Selects a shell's script by name and builds the `completion` command, which prints either a
 * script generated from its own root or one of three prebuilt texts.
 */
#include "internal/cli/completion.h"

namespace cli {

namespace {

// Printed verbatim as the long description; the program name inside is fixed text, not the root's
// name.
constexpr const char* k_completion_long = R"TXT(To load completions:

Bash:

  $ source <(yourprogram completion bash)

  # To load completions for each session, execute once:
  # Linux:
  $ yourprogram completion bash > /etc/bash_completion.d/yourprogram
  # macOS:
  $ yourprogram completion bash > /usr/local/etc/bash_completion.d/yourprogram

Zsh:

  # If shell completion is not already enabled in your environment,
  # you will need to enable it.  You can execute the following once:

  $ echo "autoload -U compinit; compinit" >> ~/.zshrc

  # To load completions for each session, execute once:
  $ yourprogram completion zsh > "${fpath[1]}/_yourprogram"

  # You will need to start a new shell for this setup to take effect.

fish:

  $ yourprogram completion fish | source

  # To load completions for each session, execute once:
  $ yourprogram completion fish > ~/.config/fish/completions/yourprogram.fish
)TXT";

}  // namespace

// Matching is exact and case-sensitive, so "Bash" returns false with nothing written; fish always
// gets descriptions here.
bool GenCompletion(Command& root, std::string_view shell, std::ostream& out) {
    if (shell == "bash") {
        GenBashCompletion(root, out);
    } else if (shell == "zsh") {
        GenZshCompletion(root, out);
    } else if (shell == "fish") {
        GenFishCompletion(root, out, true);
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<Command> NewCompletionCmd(const CompletionScripts* prebuilt) {
    auto cmd = std::make_unique<Command>();
    cmd->use = "completion [bash|zsh|fish]";
    cmd->short_desc = "Generate completion script";
    cmd->long_desc = k_completion_long;
    cmd->disable_flags_in_use_line = true;
    cmd->valid_args = {"bash", "zsh", "fish"};
    cmd->args_rule = ExactValidArgs(1);
    // The lambda keeps only the pointer, so the prebuilt scripts must outlive the command; without
    // them the whole tree is walked from self.root(), not from this command.
    cmd->run = [prebuilt](Command& self, const std::vector<std::string>& args) {
        const std::string& shell = args[0];
        if (prebuilt == nullptr) {
            GenCompletion(self.root(), shell, self.out());
        } else {
            // Any argument other than bash or zsh prints the fish text.
            self.out() << (shell == "bash" ? prebuilt->bash : shell == "zsh" ? prebuilt->zsh : prebuilt->fish);
        }
        return zqoutput::Status::Ok();
    };
    return cmd;
}

}  // namespace cli
