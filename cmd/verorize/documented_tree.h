#pragma once
// The command tree as the installed product documents it, for the build's document
// generators and the tests that hold the program to what they wrote.

#include <memory>
#include <sstream>

#include "internal/cli/command.h"
#include "internal/zqutils/context.h"

namespace verorize {

// The root command with a context of its own: no input, output that goes nowhere,
// and an empty environment, so that nothing of the machine that builds it leaks in.
struct DocumentedTree {
    std::istringstream in;
    std::ostringstream sink;
    zqutils::Context ctx;
    std::unique_ptr<cli::Command> root;
};

std::unique_ptr<DocumentedTree> NewDocumentedTree();

}  // namespace verorize
