/*
 * Runs the tool from the sandbox with caller-chosen arguments and environment, and supplies small
 * helpers the shell tests compare output with. Lines and UsageSection cut captured text into
 * comparable pieces, and FailureJson builds the failure envelope a test expects on standard
 * output. PlainListener holds a bound, listening loopback socket for its lifetime, and RunAll runs
 * process jobs concurrently while keeping their results in job order.
 */
#include "tests/e2e_shell/shell_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace e2e {

std::string VerorizePath() { return BinDir() + "/verorize"; }

ProcResult RunVerorize(const Sandbox& sandbox, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& extra_env) {
    std::vector<std::string> argv = {VerorizePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The extra variables are applied after the sandbox's own, so a key present in both takes the
    // value from extra_env.
    std::map<std::string, std::string> env = sandbox.env();
    for (const auto& [k, v] : extra_env) {
        env[k] = v;
    }
    return RunProcess(argv, env);
}

std::string UsageSection(const std::string& help) {
    // Only the first "Usage:" counts, and a help text without one yields an empty string rather
    // than the whole text.
    size_t at = help.find("Usage:");
    return at == std::string::npos ? std::string() : help.substr(at);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text gives no lines. "a\n" gives {"a"} and "a\n\nb" gives {"a", "", "b"}, because a
    // final break starts no new line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string FailureJson(int code, const std::string& message) {
    // ordered_json keeps insertion order, so the keys print as ErrorCode, ErrorMessage, Result,
    // indented four spaces and followed by a newline.
    nlohmann::ordered_json doc;
    doc["ErrorCode"] = code;
    doc["ErrorMessage"] = message;
    doc["Result"] = nullptr;
    return doc.dump(4) + "\n";
}

PlainListener::PlainListener() {
    // Port 0 lets the kernel pick a free port, which getsockname reads back. If any step fails,
    // m_port stays 0. Nothing ever accepts or writes on this socket.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(m_fd, 16) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        m_port = ntohs(addr.sin_port);
    }
}

PlainListener::~PlainListener() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// Every job is started before any result is awaited, so the jobs overlap. get() is called in job
// order, so results[i] belongs to jobs[i], and an exception thrown by a job surfaces there.
std::vector<ProcResult> RunAll(const std::vector<std::function<ProcResult()>>& jobs) {
    std::vector<std::future<ProcResult>> running;
    for (const auto& job : jobs) {
        running.push_back(std::async(std::launch::async, job));
    }
    std::vector<ProcResult> results;
    for (auto& r : running) {
        results.push_back(r.get());
    }
    return results;
}

}  // namespace e2e
