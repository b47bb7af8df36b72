#pragma once
// A small verb-noun tree built from the command framework, shared by the unit
// tests and the clidemo program the shell-completion tests drive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/cli/command.h"

namespace clitest {

// Flag values and a trace of the steps that ran, in order.
struct DemoState {
    bool verbosity = false;
    std::string format;
    int32_t port = 0;
    bool free = false;
    int32_t dg_id = 0;
    std::vector<std::string> ids;
    std::string label;
    bool quiet = false;
    bool brief = false;
    std::vector<std::string> trace;
    // Outcome of the persistent pre-run of "list" (and of the argument check).
    zqoutput::Status pre_run_status;
    zqoutput::Status args_check_status;
};

// clidemo: list (l, ls) -> physical_drive (pd), virtual_drive (vd), event (ev);
// describe (desc) -> physical_drive (pd, with a completion source), secret
// (hidden); completion; test (hidden). Global flags --verbosity, --format,
// --daemon-port.
std::unique_ptr<cli::Command> BuildDemoTree(DemoState& state);

}  // namespace clitest
