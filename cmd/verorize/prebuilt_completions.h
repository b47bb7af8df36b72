#pragma once
// The completion scripts of verorize's own tree, written by the build with the
// same generators the `completion` command runs (verorize_docgen), and compiled
// into the program so that `completion` prints them without building every
// command first.

#include "internal/cli/completion.h"

namespace verorize {

const cli::CompletionScripts& PrebuiltCompletionScripts();

}  // namespace verorize
