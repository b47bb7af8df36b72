// Device texts travel in the daemon's messages, which carry UTF-8 only: a text that
// is not UTF-8 is refused by the argument check, naming it, before any daemon call.

#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

TEST(DeviceText, NotUtf8IsASyntaxErrorNamingTheArgument) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string create = "Create physical drive failed: Invalid UTF-8 text: ";
    const std::string replace = "Replace physical drive failed: Invalid UTF-8 text: ";
    const Case cases[] = {
        {{"create", "pd", "nqn.\xff"}, create + R"("nqn.\xff")"},
        {{"create", "pd", "uuid.\xc0\xaf"}, create + R"("uuid.\xc0\xaf")"},          // overlong '/'
        {{"create", "pd", "nqn.a\xed\xa0\x80"}, create + R"("nqn.a\xed\xa0\x80")"},  // surrogate
        {{"create", "pd", "nqn.ok", "nqn.\xe2\x82"}, create + R"("nqn.\xe2\x82")"},  // cut short
        {{"create", "pd", "\xff"}, create + R"("\xff")"},                            // before the prefix
        {{"replace", "pd", "0", "nqn.\xff"}, replace + R"("nqn.\xff")"},
        {{"replace", "pd", "0", "uuid.\xf4\x90\x80\x80"}, replace + R"("uuid.\xf4\x90\x80\x80")"},  // > U+10FFFF
    };
    for (const Case& c : cases) {
        CmdHarness h;
        CmdRun r = h.Run(c.args);
        EXPECT_EQ(r.err, c.line + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(h.dials, 0);
    }

    // Text outside ASCII that is UTF-8 reaches the daemon as typed.
    CmdHarness h;
    h.fake.rpc.PhysicalDriveReplace.Return({});
    EXPECT_EQ(h.Run({"replace", "pd", "0", "nqn.grün"}).code, 0);
    ASSERT_EQ(h.fake.rpc.PhysicalDriveReplace.requests().size(), 1u);
    EXPECT_EQ(h.fake.rpc.PhysicalDriveReplace.requests()[0].new_dev(), "nqn.grün");
}

}  // namespace
}  // namespace subcmd_test
