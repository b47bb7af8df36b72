// set, start, stop and describe consistency_check with the scripted fake daemon.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/subcmd/cmd_harness.h"
#include "tests/support/zone_guard.h"

namespace subcmd_test {
namespace {

using testsupport::ZoneGuard;

// Returns head followed by tail, building a full command line from a fixed prefix and the words of
// one case.
std::vector<std::string> Line(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Copies a repeated protobuf field into a vector so gtest can compare and print it.
std::vector<uint32_t> Ids(const google::protobuf::RepeatedField<uint32_t>& ids) { return {ids.begin(), ids.end()}; }

struct FailCase {
    std::vector<std::string> args;  // after the verb and noun
    std::string message;
    int code;
};

// Runs each case on a fresh harness as "<verb> cc ..." and expects the titled failure line on
// standard error, nothing on standard output, the case's code and no connection attempt. The zone
// is fixed to UTC+8 so the date checks behave the same on every host.
void ExpectLocalFailures(const std::string& verb, const std::string& title, const std::vector<FailCase>& cases) {
    ZoneGuard zone("Asia/Shanghai");
    for (const FailCase& c : cases) {
        CmdHarness h;
        CmdRun r = h.Run(Line({verb, "cc"}, c.args));
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.err, title + " consistency check failed: " + c.message + "\n");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(h.dials, 0);
    }
}

TEST(SetConsistencyCheck, LocalFailuresReachNoDaemon) {
    // "none" is accepted only as the sole ID word. Mixed with numbers it reaches the integer
    // parser, and this is that parser's text.
    const std::string none_error = "strconv.Atoi: parsing \"none\": invalid syntax";
    // Mode words are case-sensitive. off and continuously take nothing more, and the other modes
    // take exactly a date and an hour. Dates are year/month/day split by slashes and must exist in
    // the calendar. The year must fit in a 32-bit int, so 2147483648 fails. "--" lets a leading
    // minus through as a word, which the hour and date checks then reject. Local hour 0 of the
    // first day in UTC+8 is -28800 s, before epoch zero.
    ExpectLocalFailures("set", "Set",
                        {
                            {{}, "Requires at least 2 argument(s)", 3},
                            {{"schedule_mode"}, "Requires at least 2 argument(s)", 3},
                            {{"schedule", "daily"}, "Unknown consistency check config: schedule", 3},
                            {{"schedule_mode", "Daily", "2022/05/01", "10"}, "Unknown schedule_mode value: Daily", 3},
                            {{"schedule_mode", "hourly", "2022/05/01"}, "Need exactly 4 arguments", 3},
                            {{"schedule_mode", "daily", "2022/05/01", "10", "x"}, "Need exactly 4 arguments", 3},
                            {{"schedule_mode", "off", "2022/05/01", "10"}, "Need exactly 2 arguments", 3},
                            {{"schedule_mode", "continuously", "x"}, "Need exactly 2 arguments", 3},
                            {{"schedule_mode", "daily", "2022-05-01", "10"}, "Failed to parse date: 2022-05-01", 3},
                            {{"schedule_mode", "daily", "2022/05/01/", "10"}, "Failed to parse date: 2022/05/01/", 3},
                            {{"schedule_mode", "daily", "2022/05", "10"}, "Failed to parse date: 2022/05", 3},
                            {{"schedule_mode", "daily", "y/05/01", "10"}, "Invalid year: y", 3},
                            {{"schedule_mode", "daily", "2147483648/05/01", "10"}, "Invalid year: 2147483648", 3},
                            {{"schedule_mode", "daily", "2022/13/01", "10"}, "Invalid month: 13", 3},
                            {{"schedule_mode", "daily", "2022/0/01", "10"}, "Invalid month: 0", 3},
                            {{"schedule_mode", "daily", "2022//01", "10"}, "Invalid month: ", 3},
                            {{"schedule_mode", "daily", "2022/05/32", "10"}, "Invalid day: 32", 3},
                            {{"schedule_mode", "daily", "2022/05/0", "10"}, "Invalid day: 0", 3},
                            {{"schedule_mode", "daily", "2022/05/01", "24"}, "Invalid hour: 24", 3},
                            {{"--", "schedule_mode", "daily", "2022/05/01", "-1"}, "Invalid hour: -1", 3},
                            {{"schedule_mode", "daily", "2022/05/01", "1h"}, "Invalid hour: 1h", 3},
                            {{"schedule_mode", "weekly", "2023/02/29", "10"}, "Invalid date: 2023/02/29", 3},
                            {{"schedule_mode", "monthly", "2023/04/31", "10"}, "Invalid date: 2023/04/31", 3},
                            // before 1970 (in UTC+8 the first local hour of 1970 is still 1969 in UTC)
                            {{"schedule_mode", "daily", "1969/12/31", "10"}, "Invalid date: 1969/12/31", 3},
                            {{"schedule_mode", "daily", "1970/01/01", "0"}, "Invalid date: 1970/01/01", 3},
                            {{"--", "schedule_mode", "daily", "-1/01/01", "0"}, "Invalid date: -1/01/01", 3},
                            {{"policy", "auto_fix", "x"}, "Need exactly 2 arguments", 3},
                            {{"policy", "Auto_fix"}, "Unknown consistency check policy: Auto_fix", 3},
                            {{"policy", "none"}, "Unknown consistency check policy: none", 3},
                            // the ID parser's own errors carry no status code
                            {{"excluded_dgs", "4"}, "Out of range: Min=0, Max=3, Input=4", 2},
                            {{"excluded_dgs", "none", "1"}, none_error, 2},
                            {{"excluded_dgs", "1", "none"}, none_error, 2},
                        });
}

TEST(SetConsistencyCheck, ScheduleIsLocalTimeAtTheHour) {
    struct Case {
        std::vector<std::string> args;
        zqapi::CCScheduleMode mode;
        // The expected base_epoch in UTC seconds.
        uint64_t base;
    };
    ZoneGuard zone("Asia/Shanghai");
    // off and continuously send base 0, and the other modes send the local hour as a UTC instant.
    // Daily at 13 and monthly at 0 on the same day differ by 1651381200 − 1651334400 = 46800 s,
    // which is 13 h. Unpadded month and day, a zero-led hour "013" and a leading "+" on the year
    // all parse, and a leap day is accepted in a leap year.
    for (const Case& c : {
             Case{{"off"}, zqapi::CCS_OFF, 0},
             Case{{"continuously"}, zqapi::CCS_CONTINUOUSLY, 0},
             // 2022-05-01 13:00 +0800 is 05:00 UTC
             Case{{"daily", "2022/05/01", "13"}, zqapi::CCS_DAILY, 1651381200},
             Case{{"hourly", "2022/5/1", "013"}, zqapi::CCS_HOURLY, 1651381200},
             Case{{"weekly", "2024/02/29", "10"}, zqapi::CCS_WEEKLY, 1709172000},
             Case{{"monthly", "+2022/05/01", "0"}, zqapi::CCS_MONTHLY, 1651334400},
         }) {
        CmdHarness h;
        h.fake.rpc.CCSetScheduleMode.Return({});
        CmdRun r = h.Run(Line({"set", "consistency_check", "schedule_mode"}, c.args));
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(r.err, "Set consistency check successfully.\n");
        EXPECT_EQ(r.code, 0);
        ASSERT_EQ(h.fake.rpc.CCSetScheduleMode.requests().size(), 1u);
        EXPECT_EQ(h.fake.rpc.CCSetScheduleMode.requests()[0].mode(), c.mode);
        EXPECT_EQ(h.fake.rpc.CCSetScheduleMode.requests()[0].base_epoch(), c.base);
    }
}

TEST(SetConsistencyCheck, SummerScheduleIsNotAnHourOff) {
    ZoneGuard zone("America/New_York");
    CmdHarness h;
    h.fake.rpc.CCSetScheduleMode.Return({});
    EXPECT_EQ(h.Run({"set", "cc", "schedule_mode", "daily", "2023/07/01", "8"}).code, 0);
    ASSERT_EQ(h.fake.rpc.CCSetScheduleMode.requests().size(), 1u);
    // In summer the zone is at UTC−4, so 8:00 local is 12:00 UTC. Applying the winter offset of
    // UTC−5 would give 13:00, an hour late.
    EXPECT_EQ(h.fake.rpc.CCSetScheduleMode.requests()[0].base_epoch(), 1688212800u);  // 12:00 UTC
}

TEST(SetConsistencyCheck, PolicyAndExclusions) {
    for (const auto& [word, policy] :
         {std::pair{"stop_on_error", zqapi::CCP_STOP_ON_ERROR}, std::pair{"auto_fix", zqapi::CCP_AUTO_FIX}}) {
        CmdHarness h;
        h.fake.rpc.CCSetPolicy.Return({});
        // Policies are given as the exact lowercase words.
        EXPECT_EQ(h.Run({"set", "cc", "policy", word}).code, 0);
        ASSERT_EQ(h.fake.rpc.CCSetPolicy.requests().size(), 1u);
        EXPECT_EQ(h.fake.rpc.CCSetPolicy.requests()[0].policy(), policy);
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> ids;
    };
    for (const Case& c :
         {Case{{"none"}, {}}, Case{{"0-1", "1"}, {0, 1}}, Case{{"3,1", "0-1"}, {3, 1, 0}}, Case{{"2"}, {2}}}) {
        CmdHarness h;
        h.fake.rpc.CCSetExcludedDGs.Return({});
        CmdRun r = h.Run(Line({"set", "cc", "excluded_dgs"}, c.args));
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(h.fake.rpc.CCSetExcludedDGs.requests().size(), 1u);
        EXPECT_EQ(Ids(h.fake.rpc.CCSetExcludedDGs.requests()[0].dg_ids()), c.ids) << testing::PrintToString(c.args);
    }
}

TEST(SetConsistencyCheck, JsonEnvelopeAndDaemonErrors) {
    CmdHarness h;
    h.fake.rpc.CCSetPolicy.Return({});
    CmdRun ok = h.Run({"set", "cc", "policy", "auto_fix", "--format", "json"});
    // JSON success is printed with four-space indentation and a null Result.
    EXPECT_EQ(ok.out, "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": null\n}\n");
    h.fake.rpc.CCSetExcludedDGs.Fail(5, "DG2 does not exist");
    CmdRun failed = h.Run({"set", "cc", "excluded_dgs", "2"});
    // The daemon's code 5 becomes the exit code, and its message becomes the failure text.
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(failed.err, "Set consistency check failed: DG2 does not exist\n");
    // a local syntax error in JSON: the envelope carries it
    CmdRun bad = h.Run({"set", "cc", "policy", "x", "--format", "json"});
    // A local syntax error in JSON mode puts code 3 and the message into the envelope.
    EXPECT_EQ(bad.json()["ErrorCode"], 3);
    EXPECT_EQ(bad.json()["ErrorMessage"], "Unknown consistency check policy: x");
}

TEST(StartConsistencyCheck, ArgumentsAndPolicy) {
    // For start, ID errors are wrapped as "Invalid DG IDs: ..." with code 3. In set, the ID
    // parser's text stands alone with code 2. Policy words are case-sensitive here too.
    ExpectLocalFailures(
        "start", "Start",
        {
            {{}, "Requires at least 1 argument(s)", 3},
            {{"current_task"}, "only manual_task supported", 3},
            {{"manual_task", "4"}, "Invalid DG IDs: Out of range: Min=0, Max=3, Input=4", 3},
            {{"manual_task", "x"}, "Invalid DG IDs: strconv.Atoi: parsing \"x\": invalid syntax", 3},
            {{"manual_task", "-p", "fix"}, "Unknown consistency check policy: fix", 3},
            {{"manual_task", "--policy", "Stop_on_error", "1"}, "Unknown consistency check policy: Stop_on_error", 3},
        });
    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> ids;
        zqapi::CCPolicy policy;
    };
    for (const Case& c : {
             // No policy flag, or an empty one, sends CCP_NONE. The flag may come before or after
             // the IDs, as "-p word" or "--policy=word". "0-2" plus a repeated 1 gives 0, 1, 2.
             Case{{"manual_task"}, {}, zqapi::CCP_NONE},
             Case{{"manual_task", "-p", "auto_fix", "2", "3"}, {2, 3}, zqapi::CCP_AUTO_FIX},
             Case{{"manual_task", "0-2", "1", "--policy=stop_on_error"}, {0, 1, 2}, zqapi::CCP_STOP_ON_ERROR},
             Case{{"manual_task", "-p", "", "3"}, {3}, zqapi::CCP_NONE},
         }) {
        CmdHarness h;
        h.fake.rpc.CCStartManualTask.Return({});
        CmdRun r = h.Run(Line({"start", "cc"}, c.args));
        EXPECT_EQ(r.err, "Start consistency check successfully.\n");
        ASSERT_EQ(h.fake.rpc.CCStartManualTask.requests().size(), 1u);
        EXPECT_EQ(Ids(h.fake.rpc.CCStartManualTask.requests()[0].dg_ids()), c.ids);
        EXPECT_EQ(h.fake.rpc.CCStartManualTask.requests()[0].policy(), c.policy);
    }
}

TEST(StopConsistencyCheck, OnlyTheCurrentTask) {
    // stop takes exactly one word, and only current_task is accepted.
    ExpectLocalFailures("stop", "Stop",
                        {
                            {{}, "Requires exactly 1 argument(s)", 3},
                            {{"current_task", "x"}, "Requires exactly 1 argument(s)", 3},
                            {{"manual_task"}, "only current_task supported", 3},
                        });
    CmdHarness h;
    h.fake.rpc.CCStopCurrentTask.Return({});
    EXPECT_EQ(h.Run({"stop", "consistency_check", "current_task"}).err, "Stop consistency check successfully.\n");
    EXPECT_EQ(h.fake.rpc.CCStopCurrentTask.requests().size(), 1u);
    // After a successful run the same fake is switched to fail, and the daemon's code 9 passes
    // through.
    h.fake.rpc.CCStopCurrentTask.Fail(9, "no task is running");
    CmdRun failed = h.Run({"stop", "cc", "current_task"});
    EXPECT_EQ(failed.code, 9);
    EXPECT_EQ(failed.err, "Stop consistency check failed: no task is running\n");
}

// ---------------------------------------------------------------------------
// describe

zqapi::CCSubTask Sub(uint32_t dg, uint64_t cur, uint64_t end, int64_t started, int64_t ended, bool aborted) {
    // Builds one sub-task from DG ID, current and end position, start and end epoch, and the
    // aborted flag.
    zqapi::CCSubTask s;
    s.set_dg_id(dg);
    s.set_cur_pos(cur);
    s.set_end_pos(end);
    s.set_started_epoch(started);
    s.set_end_epoch(ended);
    s.set_aborted(aborted);
    s.set_nr_cc_errors(7);  // not carried into the result
    return s;
}

zqapi::CCDescribeReply Config() {
    // A daily schedule excluding DGs 0 and 2 under auto_fix, shared by the describe tests.
    zqapi::CCDescribeReply reply;
    reply.set_schedule_mode(zqapi::CCS_DAILY);
    reply.set_schedule_base_epoch(1651381200);  // 2022-05-01 13:00:00 +0800
    reply.add_excluded_dgs(0);
    reply.add_excluded_dgs(2);
    reply.set_cc_policy(zqapi::CCP_AUTO_FIX);
    reply.set_next_schedule_epoch(1700000000);  // 2023-11-15 06:13:20 +0800
    return reply;
}

// Each label is padded to 20 columns: "Schedule Mode:" is 14 characters plus 6 blanks. Epochs
// print as local time with offset and zone name, and excluded DGs as a bracketed, blank-separated
// list.
const std::string k_five_lines =
    "Schedule Mode:      daily\n"
    "Schedule Base:      2022-05-01 13:00:00 +0800 CST\n"
    "Excluded DGs:       [0 2]\n"
    "Policy:             auto_fix\n"
    "Next Schedule:      2023-11-15 06:13:20 +0800 CST\n";

TEST(DescribeConsistencyCheck, StopsAfterFiveLinesWithoutARunningTask) {
    ZoneGuard zone("Asia/Shanghai");
    zqapi::CCDescribeReply idle = Config();
    (*idle.mutable_cur_tasks())[0].set_running(false);
    // No task at all, and a task that is not running, both end the text after the five lines.
    for (const zqapi::CCDescribeReply& reply : {Config(), idle}) {
        CmdHarness h;
        h.fake.rpc.CCDescribe.Return(reply);
        // Words after the noun are ignored by describe.
        CmdRun r = h.Run({"describe", "cc", "ignored", "extra"});
        EXPECT_EQ(r.err, "Describe consistency check successfully.\n");
        EXPECT_EQ(r.out, k_five_lines);
    }
}

TEST(DescribeConsistencyCheck, RunningTaskWithSubTaskStates) {
    ZoneGuard zone("Asia/Shanghai");
    zqapi::CCDescribeReply reply = Config();
    zqapi::CCTask& task = (*reply.mutable_cur_tasks())[0];
    task.set_running(true);
    task.set_started_epoch(1700000000);
    *task.add_sub_tasks() = Sub(0, 100, 100, 1700000000, 1700000100, false);  // completed
    *task.add_sub_tasks() = Sub(1, 50, 100, 1700000100, 0, false);            // checking
    *task.add_sub_tasks() = Sub(2, 10, 100, 0, 0, false);                     // pending despite a position
    *task.add_sub_tasks() = Sub(3, 10, 100, 1700000100, 0, true);             // aborted wins
    *task.add_sub_tasks() = Sub(1, 0, 0, 1700000100, 0, false);               // no end position yet
    *task.add_sub_tasks() = Sub(1, 1, 3, 1700000100, 0, false);               // two decimals
    CmdHarness h;
    h.fake.rpc.CCDescribe.Return(reply);
    CmdRun r = h.Run({"describe", "consistency_check"});
    // Sub-task lines are indented by the same 20 columns as the label values.
    const std::string pad(20, ' ');
    // Aborted beats Checking for DG3. A start epoch of 0 gives Pending for DG2 despite its
    // position. DG0, with an end epoch and a full position, is Completed. Otherwise progress is
    // cur/end to two decimals: 50/100 = 50.00%, 1/3 = 33.33%, and end 0 gives 0.00% without
    // dividing. Unset times print empty. 1700000100 is 100 s after 06:13:20, which gives 06:15:00.
    // The count "6 DG(s)" counts sub-tasks, repeats included.
    EXPECT_EQ(r.out, k_five_lines + "Current Task:       6 DG(s)\n" +                                      //
                         pad + "-DG0: Completed\n" +                                                       //
                         pad + "\tStart Time: 2023-11-15 06:13:20 +0800 CST\n" +                           //
                         pad + "\tEnd Time: 2023-11-15 06:15:00 +0800 CST\n" +                             //
                         pad + "-DG1: Checking (progress: 50.00%)\n" +                                     //
                         pad + "\tStart Time: 2023-11-15 06:15:00 +0800 CST\n" + pad + "\tEnd Time: \n" +  //
                         pad + "-DG2: Pending\n" + pad + "\tStart Time: \n" + pad + "\tEnd Time: \n" +     //
                         pad + "-DG3: Aborted\n" +                                                         //
                         pad + "\tStart Time: 2023-11-15 06:15:00 +0800 CST\n" + pad + "\tEnd Time: \n" +  //
                         pad + "-DG1: Checking (progress: 0.00%)\n" +                                      //
                         pad + "\tStart Time: 2023-11-15 06:15:00 +0800 CST\n" + pad + "\tEnd Time: \n" +  //
                         pad + "-DG1: Checking (progress: 33.33%)\n" +                                     //
                         pad + "\tStart Time: 2023-11-15 06:15:00 +0800 CST\n" + pad + "\tEnd Time: \n");
}

TEST(DescribeConsistencyCheck, UnknownNumbersAndEmptyFields) {
    zqapi::CCDescribeReply reply;
    reply.set_schedule_mode(static_cast<zqapi::CCScheduleMode>(9));
    reply.set_cc_policy(zqapi::CCP_NONE);
    CmdHarness h;
    h.fake.rpc.CCDescribe.Return(reply);
    // Unknown mode 9 and CCP_NONE print as empty text, zero epochs as empty times, and no
    // exclusions as []. No zone is needed because no time is printed.
    EXPECT_EQ(h.Run({"describe", "cc"}).out,
              "Schedule Mode:      \n"
              "Schedule Base:      \n"
              "Excluded DGs:       []\n"
              "Policy:             \n"
              "Next Schedule:      \n");
}

TEST(DescribeConsistencyCheck, JsonKeepsNumbersAndNulls) {
    CmdHarness h;
    h.fake.rpc.CCDescribe.Return(zqapi::CCDescribeReply());
    nlohmann::ordered_json empty = h.Run({"describe", "cc", "--format", "json"}).json();
    // JSON keeps raw epochs. Mode 0 prints as "off", while CCP_NONE prints as empty text. An empty
    // exclusion list and a missing task are both null.
    EXPECT_EQ(empty["Result"].dump(),
              "{\"ScheduleMode\":\"off\",\"ScheduleBaseTime\":0,\"ExcludedDgs\":null,\"Policy\":\"\","
              "\"NextScheduleTime\":0,\"CurrentTask\":null}");

    zqapi::CCDescribeReply reply = Config();
    // With only one task in the map, the entry under key 4 is the one shown.
    zqapi::CCTask& task = (*reply.mutable_cur_tasks())[4];
    task.set_running(true);
    task.set_started_epoch(5);
    task.set_end_epoch(-1);
    task.set_policy(zqapi::CCP_STOP_ON_ERROR);
    task.set_cur_idx(1);
    task.set_manual(true);
    *task.add_sub_tasks() = Sub(3, 1, 2, 3, 0, false);
    h.fake.rpc.CCDescribe.Return(reply);
    nlohmann::ordered_json full = h.Run({"describe", "cc", "--format", "json"}).json();
    // Inside the task, Policy stays a number (1) rather than a word. cur_idx is carried but manual
    // is not, and sub-tasks drop the error count.
    EXPECT_EQ(full["Result"].dump(),
              "{\"ScheduleMode\":\"daily\",\"ScheduleBaseTime\":1651381200,\"ExcludedDgs\":[0,2],"
              "\"Policy\":\"auto_fix\",\"NextScheduleTime\":1700000000,\"CurrentTask\":{\"Running\":true,"
              "\"StartedEpoch\":5,\"EndEpoch\":-1,\"Policy\":1,\"CurIdx\":1,\"SubTasks\":[{\"DgId\":3,\"CurPos\":1,"
              "\"EndPos\":2,\"StartedEpoch\":3,\"EndEpoch\":0,\"Aborted\":false}]}}");

    // a task without sub-tasks shows them as null
    zqapi::CCDescribeReply bare;
    (*bare.mutable_cur_tasks())[0].set_running(true);
    h.fake.rpc.CCDescribe.Return(bare);
    EXPECT_TRUE(h.Run({"describe", "cc", "--format", "json"}).json()["Result"]["CurrentTask"]["SubTasks"].is_null());
}

TEST(DescribeConsistencyCheck, SeveralTasksShowARunningOneElseTheHighestKey) {
    struct Case {
        std::vector<std::pair<uint32_t, bool>> tasks;  // key, running
        uint32_t shown;
    };
    // A running task is chosen over higher idle keys (5 over 7). With none running, the highest
    // key wins (3, not the last added 2). With two running, 9 is expected over 2.
    for (const Case& c : {
             Case{{{1, false}, {5, true}, {7, false}}, 5},
             Case{{{1, false}, {3, false}, {2, false}}, 3},
             Case{{{9, true}, {2, true}, {11, false}}, 9},
         }) {
        zqapi::CCDescribeReply reply;
        for (const auto& [key, running] : c.tasks) {
            zqapi::CCTask& t = (*reply.mutable_cur_tasks())[key];
            t.set_running(running);
            t.set_started_epoch(key);  // tells the entries apart
        }
        CmdHarness h;
        h.fake.rpc.CCDescribe.Return(reply);
        EXPECT_EQ(h.Run({"describe", "cc", "--format", "json"}).json()["Result"]["CurrentTask"]["StartedEpoch"],
                  c.shown);
    }
}

TEST(DescribeConsistencyCheck, DaemonErrorPassesThrough) {
    CmdHarness h;
    // Code 14 and its message pass through, and nothing is printed on standard output.
    h.fake.rpc.CCDescribe.Fail(14, "connection refused");
    CmdRun r = h.Run({"describe", "cc"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.err, "Describe consistency check failed: connection refused\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace subcmd_test
