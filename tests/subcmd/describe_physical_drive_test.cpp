/*
 * Runs the describe pd and describe physical_drive commands against PhysicalDriveDescribe and
 * checks the text layout, the JSON record with its 22-entry SMART log, and how IDs are parsed. IDs
 * are parsed as 33-bit signed values and cut to 32 bits before sending. IDs such as 32, 33 and 40
 * are answered from a config file and a sysfs file written through the harness, without a dial,
 * and fail with code 2 when the file or the entry is absent.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// The sector count is 3750748848; at 512 bytes per sector that is about 1.92e12 bytes, printed as
// 1.9 TB. Trailing spaces on the model and serial are trimmed in text output, while the GUID keeps
// them.
zqapi::PhysicalDriveDescribeReply Described() {
    zqapi::PhysicalDriveDescribeReply reply;
    auto* pd = reply.mutable_physical_drive_detail();
    pd->set_pd_id(0);
    pd->set_dg_id(-1);
    pd->set_slot_id(3);
    pd->set_guid("nqn.2023-06.com.orvexsim:nvme:OVX2K0004100  ");
    pd->set_model("OrvexSim DC1920 NVMe SSD  ");
    pd->set_serial("OVX2K0004100  ");
    pd->set_sector_num(3750748848ULL);
    pd->set_state(zqapi::PDS_UNCONFIGURED_GOOD);
    pd->set_devpath("/dev/nvme0n1");
    pd->set_numa_node(1);
    pd->set_is_locating(true);
    pd->set_hotspare("0,1");
    auto* log = pd->mutable_smart_log();
    log->set_critical_warning(0);
    // The value 35 prints as 35°C (308 Kelvin), adding 273.
    log->set_temperature(35);
    log->set_available_spare(100);
    log->set_spare_thresh(10);
    log->set_percent_used(3);
    log->set_data_units_read_low(0);
    log->set_data_units_read_high(1);  // 2^64
    // Each 128-bit counter is high*2^64 + low. Data units read is therefore 2^64, written is 2^64
    // + 1, and host reads with both halves at UINT64_MAX is 2^128 - 1.
    log->set_data_units_written_low(1);
    log->set_data_units_written_high(1);
    log->set_host_reads_low(UINT64_MAX);
    log->set_host_reads_high(UINT64_MAX);
    log->set_power_on_hours_low(1234);
    // UINT32_MAX checks that a 32-bit total time prints unchanged as 4294967295.
    log->set_thermal_temperature_2_total_time(UINT32_MAX);
    return reply;
}

TEST(DescribePhysicalDrive, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c :
         {Case{{}, "Requires exactly 1 argument(s)"}, Case{{"0", "1"}, "Requires exactly 1 argument(s)"},
          Case{{"abc"}, "Specified PD ID incorrect format: strconv.ParseInt: parsing \"abc\": invalid syntax"},
          Case{{"4294967296"},
               "Specified PD ID incorrect format: strconv.ParseInt: parsing \"4294967296\": value out of range"},
          Case{{"--", "-4294967297"},
               "Specified PD ID incorrect format: strconv.ParseInt: parsing \"-4294967297\": value out of range"},
          Case{{"1.5"}, "Specified PD ID incorrect format: strconv.ParseInt: parsing \"1.5\": invalid syntax"}}) {
        CmdHarness h;
        std::vector<std::string> args{"describe", "pd", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Describe physical drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.json()["ErrorCode"], 3);  // syntax errors do write the document
    }
}

// The parsed value is kept modulo 2^32 as a signed 32-bit ID. Both 4294967295 and -1 send -1, +7
// sends 7, and -4294967296 sends 0.
TEST(DescribePhysicalDrive, IdsAreReadAs33BitsAndCutTo32) {
    struct Case {
        std::string arg;
        int32_t sent;
    };
    for (const Case& c : {Case{"4294967295", -1}, Case{"-1", -1}, Case{"+7", 7}, Case{"-4294967296", 0}}) {
        CmdHarness h;
        h.fake.rpc.PhysicalDriveDescribe.Fail(5, "PD not found");
        CmdRun r = h.Run({"describe", "pd", "--", c.arg});
        ASSERT_EQ(h.fake.rpc.PhysicalDriveDescribe.requests().size(), 1u) << c.arg;
        EXPECT_EQ(h.fake.rpc.PhysicalDriveDescribe.requests()[0].pd_id(), c.sent);
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.err, "Describe physical drive failed: PD not found\n");
    }
}

// The HOTSPARE value appears both in the State line and as an attribute. Attributes are sorted by
// key, and the SMART rows follow in a fixed order of 22.
TEST(DescribePhysicalDrive, PrintsLabelledLinesAttributesAnd22SmartRows) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveDescribe.Return(Described());
    CmdRun r = h.Run({"describe", "physical_drive", "0"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Describe physical drive successfully.\n");
    const std::string pad(20, ' ');
    // Builds one SMART row: a 20-space indent, the label padded to 40, then " : " and the value.
    // Labels may be at most 40 characters, and the longest here is exactly 40.
    auto smart = [&](const std::string& label, const std::string& value) {
        std::string line = pad + label + std::string(40 - label.size(), ' ') + " : " + value;
        // The value is padded to 30 characters (the degree sign counts as one).
        size_t chars = value.size() - (value.find("\u00b0") != std::string::npos ? 1 : 0);
        return line + std::string(chars < 30 ? 30 - chars : 0, ' ') + "\n";
    };
    std::string expected =
        "PD ID:              0\n"
        "DG ID:              -1\n"
        "Slot ID:            3\n"
        "GUID:               nqn.2023-06.com.orvexsim:nvme:OVX2K0004100  \n"
        "Model:              OrvexSim DC1920 NVMe SSD\n"
        "Serial:             OVX2K0004100\n"
        "Capacity:           1.9 TB\n"
        "State:              UNCONFIGURED_GOOD (HOTSPARE: 0,1)\n"
        "Device Path:        /dev/nvme0n1\n"
        "Numa Node:          1\n"
        "Attributes:         \n" +
        pad + "hotspare = 0,1\n" + pad + "locating = true\n" + "SMART Log:          \n" +
        smart("Critical Warning", "0") + smart("Composite Temperature", "35\u00b0C (308 Kelvin)") +
        smart("Available Spare", "100%") + smart("Available Spare Threshold", "10%") + smart("Percentage Used", "3%") +
        smart("Endurance Group Critical Warning Summary", "0") + smart("Data Units Read", "18446744073709551616") +
        smart("Data Units Written", "18446744073709551617") +
        smart("Host Read Commands", "340282366920938463463374607431768211455") + smart("Host Write Commands", "0") +
        smart("Controller Busy Time", "0") + smart("Power Cycles", "0") + smart("Power On Hours", "1234") +
        smart("Unsafe Shutdown", "0") + smart("Media and Data Integrity Errors", "0") +
        smart("Number of Error Information Log Entries", "0") + smart("Warning Composite Temperature Time", "0") +
        smart("Critical Composite Temperature Time", "0") + smart("Thermal Management T1 Transition Count", "0") +
        smart("Thermal Management T2 Transition Count", "0") + smart("Thermal Management T1 Total Time", "0") +
        smart("Thermal Management T2 Total Time", "4294967295");
    EXPECT_EQ(r.out, expected);
}

// Keys are checked in emitted order, with SlotId first. Rebuild positions 3 of 8 give 37.50%,
// shown as in-progress because rebuilding_dg_id matches dg_id 1. A NUMA node of -1 prints N/A.
TEST(DescribePhysicalDrive, JsonRecord) {
    CmdHarness h;
    zqapi::PhysicalDriveDescribeReply reply = Described();
    auto* pd = reply.mutable_physical_drive_detail();
    pd->set_state(zqapi::PDS_REBUILD);
    pd->set_dg_id(1);
    pd->set_dg_state(zqapi::DGS_RECOVERY);
    pd->set_rebuilding_dg_id(1);
    pd->set_rebuild_cur_pos(3);
    pd->set_rebuild_end_pos(8);
    pd->set_numa_node(-1);
    h.fake.rpc.PhysicalDriveDescribe.Return(reply);
    CmdRun r = h.Run({"describe", "pd", "0", "--format", "json"});
    auto result = r.json()["Result"];
    std::vector<std::string> keys;
    for (auto it = result.begin(); it != result.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"SlotId", "DgId", "PdId", "GUID", "Model", "Serial", "Capacity", "State",
                                        "Progress", "Status", "DevicePath", "Attributes", "NumaNode", "SMARTLog"}));
    EXPECT_EQ(result["State"], "REBUILD");
    EXPECT_EQ(result["Progress"], "37.50%");
    EXPECT_EQ(result["Status"], "in-progress");
    EXPECT_EQ(result["NumaNode"], "N/A");
    EXPECT_EQ(result["GUID"], "nqn.2023-06.com.orvexsim:nvme:OVX2K0004100  ");
    EXPECT_EQ(result["Attributes"].dump(), R"({"hotspare":"0,1","locating":"true"})");
    // The SMART log is a list of Key/Value pairs, and the temperature is the second entry.
    ASSERT_EQ(result["SMARTLog"].size(), 22u);
    EXPECT_EQ(result["SMARTLog"][1].dump(), R"J({"Key":"Composite Temperature","Value":"35°C (308 Kelvin)"})J");
}

// An empty reply still succeeds. PdId is 7, the requested ID, not the reply's default 0, and the
// absent SMART log is null.
TEST(DescribePhysicalDrive, ReplyWithoutDetailOrSmartLogDoesNotFail) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveDescribe.Return({});
    CmdRun r = h.Run({"describe", "pd", "7", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    auto result = r.json()["Result"];
    EXPECT_EQ(result["PdId"], 7);
    EXPECT_TRUE(result["SMARTLog"].is_null());

    // With the detail present but smart_log cleared, the text ends at the SMART Log header with no
    // rows.
    zqapi::PhysicalDriveDescribeReply no_log = Described();
    no_log.mutable_physical_drive_detail()->clear_smart_log();
    h.fake.rpc.PhysicalDriveDescribe.Return(no_log);
    CmdRun text = h.Run({"describe", "pd", "0"});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.ends_with("SMART Log:          \n")) << text.out;
}

// With no config file, IDs 32 and 40 fail with code 2, print nothing to stdout and make no dial,
// even under --format json.
TEST(DescribePhysicalDrive, MDDriveWithoutBookkeepingFileIsAPlainFailureWithoutDocument) {
    for (const std::string id : {"32", "40"}) {
        CmdHarness h;
        CmdRun r = h.Run({"describe", "pd", id, "--format", "json"});
        EXPECT_EQ(r.err, "Describe physical drive PD" + id + " failed: PD" + id + " does not exist\n");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(h.dials, 0);
    }
}

// PD 32 is read from the serialized MDConfig written at the config path. Its device path comes
// from the nvme4n1 subsysnqn file, which holds the GUID without its surrounding whitespace. The
// state prints ONLINE.
TEST(DescribePhysicalDrive, MDDriveFromBookkeepingFile) {
    CmdHarness h;
    zqapi::MDConfig config;
    zqapi::MDPhysicalDrive pd;
    pd.set_id(32);
    pd.set_dg_id(4);
    pd.set_guid("  nqn.md.a \t");
    pd.set_model("MD Model  ");
    pd.set_slot_id("9");
    pd.set_capacity(2000000000000ULL);
    (*config.mutable_pd_map())[32] = pd;
    (*config.mutable_dg_map())[4].set_id(4);
    h.Write("/etc/zorqa/zorqa_md.conf", config.SerializeAsString());
    h.Write("/sys/block/nvme4n1/device/subsysnqn", "nqn.md.a");

    CmdRun text = h.Run({"describe", "pd", "32"});
    EXPECT_EQ(text.out,
              "PD ID:              32\n"
              "DG ID:              4\n"
              "Slot ID:            -1\n"
              "GUID:               nqn.md.a\n"
              "Model:              MD Model\n"
              "Serial:             \n"
              "Capacity:           2.0 TB\n"
              "State:              ONLINE\n"
              "Device Path:        /dev/nvme4n1\n"
              "Numa Node:          \n"
              "Attributes:         \n"
              "SMART Log:          \n");
    // In JSON this drive has null Attributes and a null SMARTLog, and no dial is counted across
    // either run.
    CmdRun json = h.Run({"describe", "pd", "32", "--format", "json"});
    EXPECT_TRUE(json.json()["Result"]["Attributes"].is_null());
    EXPECT_TRUE(json.json()["Result"]["SMARTLog"].is_null());
    EXPECT_EQ(h.dials, 0);

    // PD 33 is not in pd_map, so it fails with code 2 even though the config file exists.
    CmdRun absent = h.Run({"describe", "pd", "33"});
    EXPECT_EQ(absent.err, "Describe physical drive PD33 failed: PD33 does not exist\n");
    EXPECT_EQ(absent.code, 2);
}

}  // namespace
}  // namespace subcmd_test
