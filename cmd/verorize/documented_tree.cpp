#include "cmd/verorize/documented_tree.h"

#include <optional>
#include <string>

#include "cmd/verorize/root.h"

namespace verorize {

std::unique_ptr<DocumentedTree> NewDocumentedTree() {
    // The tree keeps a reference to the context: both live in one place.
    auto tree = std::make_unique<DocumentedTree>();
    tree->ctx.in = &tree->in;
    tree->ctx.out = &tree->sink;
    tree->ctx.err = &tree->sink;
    tree->ctx.env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    tree->root = NewRootCmd(tree->ctx, {"verorize"});
    return tree;
}

}  // namespace verorize
