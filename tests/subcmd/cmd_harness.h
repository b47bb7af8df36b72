#pragma once
// Runs verorize command lines in-process against the scripted fake daemon: a root
// with the global flags and the verbs, a context over string streams, a host root
// in a temporary directory.

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/zqapi/fake_client.h"

namespace subcmd_test {

// What one command line produced.
struct CmdRun {
    std::string out;
    std::string err;
    int code = 0;

    // The standard output as a JSON document (fails the test when it is not one).
    nlohmann::ordered_json json() const;
};

class CmdHarness {
public:
    CmdHarness();
    ~CmdHarness();

    // Runs `args` (without the program name) through a fresh command tree.
    CmdRun Run(const std::vector<std::string>& args);

    // Creates an empty file <host root><path> (parents included).
    void Touch(const std::string& path) const;
    // Writes `content` to <host root><path> (parents included).
    void Write(const std::string& path, const std::string& content) const;

    const std::filesystem::path& host_root() const { return m_host_root; }

    zqapi::FakeZorqaAPIClient fake;
    std::map<std::string, std::string> env;
    int dials = 0;

private:
    std::filesystem::path m_host_root;
};

}  // namespace subcmd_test
