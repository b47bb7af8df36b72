#pragma once
// Helpers shared by the command-shell end-to-end tests: running verorize without the
// harness's trailing port, help texts read from the binary itself, a TCP listener
// that is not the daemon, and running several slow cases at once.

#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

// The built verorize.
std::string VerorizePath();

// Runs `verorize <args>` exactly as given (no port appended) in the sandbox's
// environment plus `extra_env`.
ProcResult RunVerorize(const Sandbox& sandbox, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& extra_env = {});

// The part of a help text from its "Usage:" line on: what the tool prints as a
// command's usage after a syntax error.
std::string UsageSection(const std::string& help);

// The text split at line breaks; a final line break ends the last line.
std::vector<std::string> Lines(const std::string& text);

// The result envelope as the tool writes it for a failure without a result record.
std::string FailureJson(int code, const std::string& message);

// Something listening on a loopback port that never speaks the daemon's protocol.
class PlainListener {
public:
    PlainListener();
    ~PlainListener();
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Starts every job at once and returns their results in order: cases that each
// wait out a 3-second dial cost one dial together.
std::vector<ProcResult> RunAll(const std::vector<std::function<ProcResult()>>& jobs);

}  // namespace e2e
