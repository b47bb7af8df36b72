/*
 * Builds the process context from the real standard streams, terminal checks, environment, clock
 * and daemon connectors, sets up logging, runs one command line and exits with its status. Logging
 * is created before Run, whose root pre-run sets its levels, and freed before the process leaves.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cmd/verorize/library_log.h"
#include "cmd/verorize/prebuilt_completions.h"
#include "cmd/verorize/root.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqlog/zqlog.h"

int main(int argc, char** argv) {
    // Unsynced C++ streams buffer on their own, and std::_Exit below flushes nothing, which is why
    // every stream is flushed by hand first.
    std::ios::sync_with_stdio(false);
    zqutils::Context ctx;
    ctx.in = &std::cin;
    ctx.out = &std::cout;
    ctx.err = &std::cerr;
    ctx.in_is_terminal = isatty(STDIN_FILENO) != 0;
    ctx.out_is_terminal = isatty(STDOUT_FILENO) != 0;
    ctx.env = common::ProcessEnv();
    ctx.now = [] { return std::chrono::system_clock::now(); };
    ctx.dial = [](int port) { return zqapi::GetAPIClient(port); };
    ctx.dial_lookup = [](int port) { return zqapi::GetCompletionClient(port); };
    ctx.daemon_alive = [](int port) { return zqapi::CheckZorqaServer(port); };

    zqlog::New(zqlog::DefaultOptions(ctx.env, std::cerr));
    verorize::RouteLibraryLogs();
    int status = verorize::Run(ctx, std::vector<std::string>(argv, argv + argc), &verorize::PrebuiltCompletionScripts());
    zqlog::Free();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Daemon connections end with the process: leave without running static
    // destructors under gRPC's still-running threads.
    std::_Exit(status);
}
