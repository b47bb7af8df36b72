// The five-minute tour of README.md, command by command, against a fresh stand-in
// daemon: the README cannot show a command line the tool no longer accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

std::string SourceDir() {
    const char* dir = std::getenv("ZQ_SOURCE_DIR");
    return dir != nullptr ? dir : ZQ_DEFAULT_SOURCE_DIR;
}

std::string ReadReadme() {
    std::ifstream in(SourceDir() + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the section under `heading` ("## ..."), up to the next such heading.
std::string Section(const std::string& readme, const std::string& heading) {
    size_t start = readme.find("\n" + heading + "\n");
    if (start == std::string::npos) {
        return "";
    }
    size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// One "$ ..." line of a console block and the lines shown after it.
struct Step {
    std::vector<std::string> words;
    std::string shown;
};

std::vector<Step> ConsoleSteps(const std::string& section) {
    std::vector<Step> steps;
    std::istringstream lines(section);
    std::string line;
    bool in_console = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            in_console = !in_console && line == "```console";
            continue;
        }
        if (!in_console) {
            continue;
        }
        if (line.rfind("$ ", 0) == 0) {
            Step step;
            std::istringstream words(line.substr(2));
            for (std::string w; words >> w;) {
                step.words.push_back(w);
            }
            steps.push_back(std::move(step));
        } else if (!steps.empty()) {
            steps.back().shown += line + "\n";
        }
    }
    return steps;
}

std::vector<std::string> Tail(const std::vector<std::string>& words) { return {words.begin() + 1, words.end()}; }

TEST(ReadmeTour, EveryCommandRunsAndTheArrayEndsRebuiltOntoTheHotSpare) {
    std::string readme = ReadReadme();
    std::vector<Step> steps = ConsoleSteps(Section(readme, "## Five-minute tour"));
    ASSERT_GE(steps.size(), 8u) << "the tour's console blocks were not found in README.md";

    e2e::Sandbox sandbox;
    // The tour's own set-up lines (environment, host directory, daemon start) are
    // what the sandbox and the harness's daemon stand for; anything else must be
    // a verorize command.
    ASSERT_EQ(steps[0].words[0], "export");
    int daemon_lines = 0;
    e2e::Daemon daemon(sandbox, {"--sync-rate", "10000000"});
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    int commands = 0;
    for (const Step& step : steps) {
        const std::string& first = step.words[0];
        if (first == "export" || first == "mkdir") {
            continue;
        }
        if (first == "zorqa_server") {
            ++daemon_lines;
            continue;
        }
        ASSERT_EQ(first, "verorize") << "a tour line the test cannot run: " << first;
        ++commands;
        e2e::ProcResult r = e2e::Verorize(sandbox, daemon.port(), Tail(step.words));
        EXPECT_EQ(r.status, 0) << "verorize failed in the tour: " << step.shown << r.err;
        bool json = std::find(step.words.begin(), step.words.end(), "json") != step.words.end();
        if (json) {
            EXPECT_EQ(r.json().value("ErrorCode", -1), 0) << r.out;
        }
    }
    EXPECT_EQ(daemon_lines, 1);
    EXPECT_GE(commands, 8);

    // What the tour promises: the group becomes whole again on the hot spare.
    std::string state;
    for (int i = 0; i < 600 && state != "OPTIMAL"; ++i) {
        e2e::ProcResult dg = e2e::Verorize(sandbox, daemon.port(), {"list", "dg", "--format", "json"});
        ASSERT_EQ(dg.status, 0) << dg.err;
        state = dg.json()["Result"][0].value("State", "");
    }
    EXPECT_EQ(state, "OPTIMAL");
    e2e::ProcResult pds = e2e::Verorize(sandbox, daemon.port(), {"list", "pd", "--format", "json"});
    ASSERT_EQ(pds.status, 0) << pds.err;
    std::map<int, std::string> dg_of;
    nlohmann::ordered_json listed = pds.json();
    for (const auto& pd : listed["Result"]) {
        dg_of[pd.value("PdId", -1)] = pd.value("DgId", "");
    }
    EXPECT_EQ(dg_of[0], "0") << pds.out;
    EXPECT_EQ(dg_of[2], "0") << pds.out;
    EXPECT_EQ(dg_of[3], "0") << pds.out;
    EXPECT_NE(dg_of[1], "0") << pds.out;
}

// The envelope example is shown with its output: the document must be the tool's own.
TEST(ReadmeTour, JsonEnvelopeExampleIsWhatTheToolPrints) {
    std::vector<Step> steps = ConsoleSteps(Section(ReadReadme(), "## The JSON envelope"));
    ASSERT_EQ(steps.size(), 1u);
    ASSERT_EQ(steps[0].words[0], "verorize");

    e2e::Sandbox sandbox;
    e2e::Daemon daemon(sandbox, {"--sync-rate", "10000000"});
    ASSERT_TRUE(daemon.ready()) << daemon.log();
    e2e::ProcResult r = e2e::Verorize(sandbox, daemon.port(), Tail(steps[0].words));
    EXPECT_EQ(r.out, steps[0].shown);
    EXPECT_EQ(r.status, r.json().value("ErrorCode", -1));
}

}  // namespace
