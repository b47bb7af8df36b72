#pragma once
// Runs a program directly (argument vector, no shell) and captures what it prints.

#include <string>
#include <vector>

#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace common {

struct ProcessOptions {
    // Capture standard error together with standard output (else it is discarded).
    bool merge_stderr = false;
    // PATH used to find a program named without a slash; the process PATH when unset.
    EnvLookup env;
};

struct ProcessOutput {
    int exit_status = 0;  // the exit code, or 128 + signal number
    int signal = 0;       // the signal that ended the program, 0 when it exited
    std::string output;
};

// Runs argv[0] with argv[1..]. Fails (plain error) when the program cannot be
// started; a program that runs and exits non-zero is a success with its status.
zqoutput::Result<ProcessOutput> RunProcess(const std::vector<std::string>& argv,
                                           const ProcessOptions& options = {});

// As RunProcess, but a non-zero exit is a plain error "exit status N".
zqoutput::Result<std::string> RunProcessOutput(const std::vector<std::string>& argv,
                                               const ProcessOptions& options = {});

}  // namespace common
