/*
 * Runs an external program without a shell. The program is resolved against PATH, or a fixed
 * default, and spawned with stdin from /dev/null and stdout (plus stderr on request) sent into a
 * pipe. The pipe is read to end of file and the child is then reaped. RunProcess reports the exit
 * code or terminating signal; RunProcessOutput builds on it and turns a non-zero exit into an
 * error. The child receives the parent's environ; the lookup in the options only supplies PATH.
 */
#include "pkg/common/process.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace common {

namespace {

using zqoutput::Fail;
using zqoutput::Status;

// Used only when the lookup reports PATH as unset.
constexpr const char* k_default_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A name containing a slash is checked as given. Otherwise each PATH entry is tried in order, and
// an empty entry means the current directory, e.g. ":/bin" tries "./name" first.
std::optional<std::string> FindProgram(const std::string& name, const std::string& search_path) {
    if (name.find('/') != std::string::npos) {
        return IsExecutableFile(name) ? std::optional<std::string>(name) : std::nullopt;
    }
    std::istringstream dirs(search_path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

zqoutput::Result<ProcessOutput> RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (argv.empty()) {
        return Fail(Status::Plain("no program to run"));
    }
    EnvLookup env = options.env ? options.env : ProcessEnv();
    std::optional<std::string> search_path = env("PATH");
    auto program = FindProgram(argv[0], search_path ? *search_path : k_default_path);
    if (!program) {
        if (argv[0].find('/') != std::string::npos) {
            return Fail(Status::Plain(fmt::format("fork/exec {}: no such file or directory", argv[0])));
        }
        return Fail(Status::Plain(fmt::format("exec: \"{}\": executable file not found in $PATH", argv[0])));
    }

    int pipe_fds[2];
    // Both ends are close-on-exec so the child does not inherit the read end; the dup2 actions
    // still give the child the write end as its stdout and stderr.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return Fail(Status::Plain(fmt::format("pipe: {}", std::strerror(errno))));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (options.merge_stderr) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    int spawn_error = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawn_error != 0) {
        ::close(pipe_fds[0]);
        return Fail(Status::Plain(fmt::format("fork/exec {}: {}", *program, std::strerror(spawn_error))));
    }

    ProcessOutput result;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_fds[0]);

    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            return Fail(Status::Plain(fmt::format("wait: {}", std::strerror(errno))));
        }
    }
    if (WIFEXITED(wait_status)) {
        result.exit_status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
        // Follows the shell convention, e.g. SIGKILL (9) gives exit status 137.
        result.exit_status = 128 + result.signal;
    }
    return result;
}

zqoutput::Result<std::string> RunProcessOutput(const std::vector<std::string>& argv, const ProcessOptions& options) {
    auto run = RunProcess(argv, options);
    if (!run) {
        return Fail(run.error());
    }
    if (run->exit_status != 0) {
        return Fail(Status::Plain(fmt::format("exit status {}", run->exit_status)));
    }
    return std::move(run->output);
}

}  // namespace common
