// Build-time generator of the documents that ship with the package: the man pages
// and the shell completion scripts, all taken from the programs' own data.
//
//   verorize_docgen man verorize OUT
//   verorize_docgen man zorqa_server OUT
//   verorize_docgen completion bash|zsh|fish OUT

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/verorize/documented_tree.h"
#include "daemon/options.h"
#include "internal/cli/completion.h"
#include "packaging/docgen/manpage.h"

namespace {

int Usage() {
    std::cerr << "usage: verorize_docgen man verorize|zorqa_server OUT\n"
                 "       verorize_docgen completion bash|zsh|fish OUT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 3) {
        return Usage();
    }
    // The documents describe the installed product, not the machine that builds it.
    std::unique_ptr<verorize::DocumentedTree> tree = verorize::NewDocumentedTree();
    cli::Command* root = tree->root.get();

    std::ostringstream doc;
    const std::string& kind = args[0];
    const std::string& what = args[1];
    if (kind == "man" && what == "verorize") {
        doc << docgen::VerorizeManPage(*root, "OrvexRAID " VERORIZE_VERSION);
    } else if (kind == "man" && what == "zorqa_server") {
        doc << docgen::ZorqaServerManPage(zqdaemon::HelpText(), "OrvexRAID " VERORIZE_VERSION);
    } else if (kind != "completion" || !cli::GenCompletion(*root, what, doc)) {
        return Usage();
    }
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    out << doc.str();
    out.close();
    if (!out) {
        std::cerr << "verorize_docgen: cannot write " << args[2] << "\n";
        return 1;
    }
    return 0;
}
