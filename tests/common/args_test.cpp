/*
 * Table tests for the argument checks in common, each of which returns an empty text on success or
 * an exact message: the prefix check, the count checks in direct and validator form, candidate
 * filtering and removal for completion, and the GUID prefix test.
 */
#include "pkg/common/args.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

struct PrefixCase {
    Texts prefixes;
    Texts args;
    std::string message;
};

// Matching is case sensitive and by prefix only. An empty argument list passes, an empty prefix
// list fails every argument, and the message names the first bad argument ("foo", not "bar") with
// the prefixes space-joined in brackets.
TEST(CheckValidPrefix, NamesTheFirstArgumentWithoutAKnownPrefix) {
    const Texts create_prefixes = {"/dev/nvme", "/dev/sd", "nqn.", "uuid.", "\\\\?\\scsi#disk&ven_nvme"};
    const std::vector<PrefixCase> cases = {
        {{"nqn."}, {"nqn.2014-08.org.example:a"}, ""},
        {{"nqn."}, {"NQN.2014-08.org.example:a"}, "Invalid prefix: NQN.2014-08.org.example:a (Expects: [nqn.])"},
        {{"nqn."}, {}, ""},
        {create_prefixes, {"/dev/nvme0", "/dev/sdb", "uuid.x"}, ""},
        {create_prefixes,
         {"/dev/nvme0", "foo", "bar"},
         "Invalid prefix: foo (Expects: [/dev/nvme /dev/sd nqn. uuid. \\\\?\\scsi#disk&ven_nvme])"},
        {{}, {"x"}, "Invalid prefix: x (Expects: [])"},
        {{"/dev/nvme"}, {"/dev/nvm"}, "Invalid prefix: /dev/nvm (Expects: [/dev/nvme])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(common::CheckValidPrefix(c.prefixes, c.args), c.message);
    }
}

struct CountCase {
    std::size_t count;
    int n;
    std::string min_message;
    std::string exact_message;
};

// The one-argument forms return validators that must agree with the direct forms; n=0 accepts zero
// arguments under both rules.
TEST(ArgCounts, ReportRequiredCounts) {
    const std::vector<CountCase> cases = {
        {0, 1, "Requires at least 1 argument(s)", "Requires exactly 1 argument(s)"},
        {1, 1, "", ""},
        {2, 1, "", "Requires exactly 1 argument(s)"},
        {1, 2, "Requires at least 2 argument(s)", "Requires exactly 2 argument(s)"},
        {3, 3, "", ""},
        {0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " args, n=" << c.n);
        const Texts args(c.count, "a");
        EXPECT_EQ(common::MinArgs(args, c.n), c.min_message);
        EXPECT_EQ(common::ExactArgs(args, c.n), c.exact_message);
        EXPECT_EQ(common::MinArgs(c.n)(args), c.min_message);
        EXPECT_EQ(common::ExactArgs(c.n)(args), c.exact_message);
    }
}

// Order is kept, matching is case sensitive ("a" misses "A1"), and an empty prefix keeps every
// candidate.
TEST(GetAllMatchedPrefix, KeepsMatchingCandidatesInOrder) {
    const Texts candidates = {"10", "1", "2", "11", "A1"};
    EXPECT_EQ(common::GetAllMatchedPrefix(candidates, "1"), (Texts{"10", "1", "11"}));
    EXPECT_EQ(common::GetAllMatchedPrefix(candidates, ""), candidates);
    EXPECT_EQ(common::GetAllMatchedPrefix(candidates, "a"), Texts{});
    EXPECT_EQ(common::GetAllMatchedPrefix({}, "1"), Texts{});
}

struct RemoveCase {
    Texts candidates;
    Texts args;
    Texts expected;
};

// The last candidate moves into each freed slot instead of the rest shifting down: removing "1"
// from 0 1 2 3 gives 0 3 2. Arguments that are not candidates ("5", "01") change nothing, and a
// repeated argument is harmless.
TEST(RemoveExistArgs, MovesTheLastCandidateIntoEachFreedSlot) {
    const std::vector<RemoveCase> cases = {
        {{"0", "1", "2", "3"}, {"1"}, {"0", "3", "2"}},
        {{"0", "1", "2", "3"}, {"0", "1"}, {"3", "2"}},
        {{"0", "1", "2", "3"}, {"3"}, {"0", "1", "2"}},
        {{"0", "1"}, {"5", "01"}, {"0", "1"}},
        {{"0", "1"}, {"1", "1", "0"}, {}},
        {{}, {"0"}, {}},
        {{"0"}, {}, {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.candidates) + " - " + testing::PrintToString(c.args));
        EXPECT_EQ(common::RemoveExistArgs(c.candidates, c.args), c.expected);
    }
}

// Accepted here are naa., nqn. and t10., even on their own; upper case, eui., a missing dot and a
// leading space are refused.
TEST(IsValidGUID, AcceptsOnlyTheLowerCaseIdentifierPrefixes) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"naa.", true},
        {"naa.5000c500a1b2c3d4", true},
        {"nqn.2014-08.org.nvmexpress:uuid:1", true},
        {"t10.ATA", true},
        {"naa", false},
        {"", false},
        {"NAA.5000", false},
        {"eui.0025", false},
        {" nqn.x", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(common::IsValidGUID(text), valid) << text;
    }
}

}  // namespace
