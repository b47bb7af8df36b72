#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include "internal/mdutil/mdutil.h"

extern char** environ;

namespace mdutil {

namespace {

// What execvp searches when PATH is unset; mdadm lives in an sbin directory.
constexpr const char* k_default_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_program(const std::string& name, const std::string& search_path) {
    if (name.find('/') != std::string::npos) {
        return is_executable_file(name) ? std::optional<std::string>(name) : std::nullopt;
    }
    std::istringstream dirs(search_path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH element means the current directory.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (is_executable_file(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

class SystemRunner final : public CommandRunner {
public:
    explicit SystemRunner(common::EnvLookup env) : m_env(std::move(env)) {}

    zqoutput::Result<std::string> Run(const std::vector<std::string>& argv) const override {
        using zqoutput::Fail;
        using zqoutput::Status;
        if (argv.empty()) {
            return Fail(Status::Plain("no program to run"));
        }
        std::optional<std::string> search_path = m_env ? m_env("PATH") : std::nullopt;
        auto program = find_program(argv[0], search_path ? *search_path : k_default_path);
        if (!program) {
            return Fail(Status::Plain(fmt::format("exec: \"{}\": executable file not found in $PATH", argv[0])));
        }

        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
            return Fail(Status::Plain(fmt::format("pipe: {}", std::strerror(errno))));
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The tool's standard error carries only result lines, so the program's goes nowhere.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);

        pid_t pid = 0;
        int spawn_err = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        if (spawn_err != 0) {
            ::close(pipe_fds[0]);
            return Fail(Status::Plain(fmt::format("fork/exec {}: {}", *program, std::strerror(spawn_err))));
        }

        std::string output;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipe_fds[0]);

        int wait_status = 0;
        while (::waitpid(pid, &wait_status, 0) < 0) {
            if (errno != EINTR) {
                return Fail(Status::Plain(fmt::format("wait {}: {}", argv[0], std::strerror(errno))));
            }
        }
        if (WIFSIGNALED(wait_status)) {
            return Fail(Status::Plain(fmt::format("{}: signal: {}", argv[0], WTERMSIG(wait_status))));
        }
        if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
            return Fail(Status::Plain(fmt::format("{}: exit status {}", argv[0], WEXITSTATUS(wait_status))));
        }
        return output;
    }

private:
    common::EnvLookup m_env;
};

}  // namespace

std::shared_ptr<const CommandRunner> SystemCommandRunner(common::EnvLookup env) {
    return std::make_shared<SystemRunner>(std::move(env));
}

}  // namespace mdutil
