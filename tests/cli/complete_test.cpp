// The completion request protocol: "__complete <words...> <partial word>".

#include <gtest/gtest.h>

#include <sstream>

#include "internal/cli/command.h"
#include "tests/cli/demo_tree.h"

namespace {

std::string complete(const std::vector<std::string>& words, bool descriptions = true) {
    clitest::DemoState state;
    auto root = clitest::BuildDemoTree(state);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::IO io{in, out, err};
    std::vector<std::string> args{descriptions ? "__complete" : "__completeNoDesc"};
    args.insert(args.end(), words.begin(), words.end());
    cli::ExecuteResult res = cli::Execute(*root, args, io);
    EXPECT_TRUE(res.status.ok()) << res.status.message();
    EXPECT_TRUE(state.trace.empty()) << "a completion request runs no step";
    EXPECT_TRUE(err.str().empty());
    return out.str();
}

TEST(CompleteRequest, Answers) {
    struct Case {
        std::vector<std::string> words;
        std::string want;
    };
    const Case cases[] = {
        // Verbs: names only, hidden ones left out.
        {{""},
         "completion\tGenerate completion script\ndescribe\tShow details of a RAID component\n"
         "list\tList RAID component\n:4\n"},
        {{"li"}, "list\tList RAID component\n:4\n"},
        {{"x"}, ":4\n"},
        // Nouns through a verb alias; an alias is offered only when no name fits.
        {{"ls", "p"}, "physical_drive\tList physical drives\n:4\n"},
        {{"ls", "pd"}, "pd\tList physical drives\n:4\n"},
        {{"desc", ""}, "physical_drive\tDescribe a drive's $(state) \"now\"\n:4\n"},
        // Flags of the resolved command, inherited ones included, hidden ones not.
        {{"list", "ev", "-"},
         "--help\thelp for event\n-h\thelp for event\n--ids\tEvent IDs\n-i\tEvent IDs\n"
         "--daemon-port\tDemo Daemon Port\n--format\toutput format <default|json>\n"
         "--verbosity\toutput verbosity\n:4\n"},
        {{"list", "pd", "--f"}, "--free\tList only free drives\n--format\toutput format <default|json>\n:4\n"},
        {{"list", "pd", "-f"}, "-f\tList only free drives\n:4\n"},
        {{"list", "pd", "--free", "--fr"}, ":4\n"},                     // already given
        {{"list", "ev", "-i", "1", "--id"}, "--ids\tEvent IDs\n:4\n"},  // lists may repeat
        // A flag value without a source: the shell's default (files).
        {{"list", "pd", "--format", ""}, ":0\n"},
        // A completion source, after flags that take values.
        {{"describe", "pd", ""}, "alpha\tfirst drive\nbeta\tsecond drive\n10\n11\n:6\n"},
        {{"describe", "--daemon-port", "1", "pd", "1"}, "10\n11\n:6\n"},
        {{"describe", "pd", "0", ""}, ":6\n"},
        // Words the parser rejects (a value that is no number, an unknown flag):
        // a source would read defaults instead of what was typed, so none is asked.
        {{"describe", "pd", "--daemon-port=abc", ""}, ":4\n"},
        {{"describe", "pd", "--daemon-port=", ""}, ":4\n"},
        {{"describe", "--bogus", "pd", ""}, ":4\n"},
        // Fixed valid arguments.
        {{"completion", "z"}, "zsh\n:4\n"},
        {{"completion", "bash", ""}, ":0\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(complete(c.words), c.want) << c.words.back();
    }
}

TEST(CompleteRequest, NoDescriptionVariantDropsDescriptions) {
    EXPECT_EQ(complete({"describe", "pd", ""}, false), "alpha\nbeta\n10\n11\n:6\n");
    EXPECT_EQ(complete({"l"}, false), "list\n:4\n");
}

TEST(CompleteRequest, FilterPrefixLooksAtTheValueOnly) {
    EXPECT_EQ(cli::FilterPrefix({"a1\tb", "b\ta", "a2"}, "a"), (std::vector<std::string>{"a1\tb", "a2"}));
    EXPECT_EQ(cli::FilterPrefix({"x"}, ""), std::vector<std::string>{"x"});
}

}  // namespace
