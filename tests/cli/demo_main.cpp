// clidemo: the demo tree as a program, for driving the completion scripts from
// real shells.

#include <iostream>

#include "tests/cli/demo_tree.h"

int main(int argc, char** argv) {
    clitest::DemoState state;
    auto root = clitest::BuildDemoTree(state);
    cli::IO io{std::cin, std::cout, std::cerr};
    std::vector<std::string> args(argv + 1, argv + argc);
    cli::ExecuteResult res = cli::Execute(*root, args, io);
    if (res.status) {
        std::cerr << "Error: " << res.status.message() << "\n";
    }
    return res.status.code();
}
