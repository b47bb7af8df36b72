/*
 * Pins how MessageToJson turns a protobuf message into a JSON value. Scalar fields equal to zero,
 * false or empty are left out. Keys follow declaration order, and enumerations are written as
 * numbers. 64-bit integers stay exact, maps become objects sorted by key text, and bytes become
 * base64. Floats print their shortest text. A oneof is always written under its CamelCaseName
 * group name, as null when unset. Invalid UTF-8 in values and map keys is replaced rather than
 * making the dump throw.
 */
#include "internal/zqapi/json_encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "zorqaapi_private.pb.h"
#include "zorqaapi_public.pb.h"

namespace zqapi {
namespace {

// Dumps compact text, so the expectations compare exact key order and spacing.
std::string encode(const google::protobuf::Message& message) { return MessageToJson(message).dump(); }

TEST(MessageToJsonTest, ZeroValuesAreLeftOut) {
    EXPECT_EQ(encode(PhysicalDriveInfo{}), "{}");

    PhysicalDriveInfo pd;
    pd.set_pd_id(0);
    pd.set_dg_id(-1);
    pd.set_is_locating(false);
    pd.set_model("");
    pd.set_state(PDS_UNKNOWN);
    // Only dg_id survives, since -1 is not a default. The state set to PDS_UNKNOWN is dropped with
    // the other defaults, so setting a field to its default looks the same as leaving it unset.
    EXPECT_EQ(encode(pd), R"({"dg_id":-1})");
}

TEST(MessageToJsonTest, KeysInDeclarationOrderWithEnumsAsNumbers) {
    PhysicalDriveInfo pd;
    pd.set_serial("S1");
    pd.set_type(PDT_NVME_PCI);
    pd.set_dg_state(DGS_RECOVERY);
    pd.set_devpath("/dev/nvme0n1");
    pd.set_state(PDS_ONLINE);
    pd.set_slot_id(2);
    // The setters run in a scrambled order, but the keys come out in declaration order: slot_id,
    // state, dg_state, devpath, type, serial.
    EXPECT_EQ(encode(pd), R"({"slot_id":2,"state":1,"dg_state":5,"devpath":"/dev/nvme0n1","type":1,"serial":"S1"})");

    // proto3 enumerations are open: a number without a name is kept as it came.
    EventInfo event;
    event.set_severity(static_cast<EventSeverity>(35));
    EXPECT_EQ(encode(event), R"({"severity":35})");
}

TEST(MessageToJsonTest, SixtyFourBitIntegersStayExactNumbers) {
    CCDescribeReply reply;
    reply.set_schedule_base_epoch(std::numeric_limits<int64_t>::min());
    reply.add_excluded_dg_uuids(std::numeric_limits<uint64_t>::max());
    reply.add_excluded_dg_uuids(0);
    // Both extremes print as exact integers, and the 0 element in the list is kept.
    EXPECT_EQ(encode(reply),
              R"({"schedule_base_epoch":-9223372036854775808,"excluded_dg_uuids":[18446744073709551615,0]})");
}

TEST(MessageToJsonTest, RepeatedAndNestedMessages) {
    DriveGroupInfo dg;
    dg.add_pd_ids(0);  // zero elements stay: only an empty list is left out
    dg.add_pd_ids(3);
    dg.add_free_ranges()->set_len(8);
    dg.add_free_ranges();
    // An empty message inside a list is written as {} and keeps its place.
    EXPECT_EQ(encode(dg), R"({"pd_ids":[0,3],"free_ranges":[{"len":8},{}]})");

    PhysicalDriveDescribeReply reply;
    reply.mutable_physical_drive_detail()->mutable_smart_log();  // present, all zero
    // For a singular message field, presence decides: a set but all-zero smart_log still appears
    // as {}.
    EXPECT_EQ(encode(reply), R"({"physical_drive_detail":{"smart_log":{}}})");

    reply.mutable_physical_drive_detail()->mutable_smart_log()->set_media_errors_high(1);
    EXPECT_EQ(encode(reply), R"({"physical_drive_detail":{"smart_log":{"media_errors_high":1}}})");
}

TEST(MessageToJsonTest, MapsAreObjectsSortedByKeyText) {
    DriveGroupInfo dg;
    (*dg.mutable_attrs())["rebuild_speed"] = "high";
    (*dg.mutable_attrs())["cc"] = "";  // a value inside a map is written even when empty
    (*dg.mutable_attrs())["journal"] = "off";
    EXPECT_EQ(encode(dg), R"({"attrs":{"cc":"","journal":"off","rebuild_speed":"high"}})");

    LedConfig led;
    (*led.mutable_pwr_state())[10] = 1;
    (*led.mutable_pwr_state())[2] = 0;
    (*led.mutable_pwr_state())[-1] = 5;
    (*led.mutable_pattern())[3].set_attn(LS_BLINK);
    // Integer keys sort as text, so -1, 10, 2 is the order because '-' comes before '1', which
    // comes before '2'.
    EXPECT_EQ(encode(led), R"({"pwr_state":{"-1":5,"10":1,"2":0},"pattern":{"3":{"attn":2}}})");

    CCConfig cc;
    (*cc.mutable_dg_cc_error())[1] = false;
    // A false value inside a map is kept, unlike a false scalar field.
    EXPECT_EQ(encode(cc), R"({"dg_cc_error":{"1":false}})");
}

TEST(MessageToJsonTest, BytesAsBase64) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Standard base64 with = padding is used. One input byte gives two characters and ==, two give
    // three and =, and three give four with no padding. Four bytes give eight characters ending in
    // ==.
    const Case cases[] = {{std::string("\x00", 1), "AA=="},
                          {"ab", "YWI="},
                          {"abc", "YWJj"},
                          {std::string("\x00\x01\xfe\xff", 4), "AAH+/w=="}};
    for (const Case& c : cases) {
        MDPhysicalDrive pd;
        pd.set_part_table(c.bytes);
        EXPECT_EQ(MessageToJson(pd)["part_table"], c.text);
    }
}

TEST(MessageToJsonTest, FloatsPrintTheirShortestText) {
    struct Case {
        float value;
        std::string text;
    };
    // Each value prints as the shortest text that reads back to the same float, so 0.1f gives 0.1.
    // Tiny values switch to exponent form with a two-digit exponent, as in 1e-07.
    const Case cases[] = {{0.1f, R"({"sync_status":0.1})"},
                          {33.3f, R"({"sync_status":33.3})"},
                          {-2.5f, R"({"sync_status":-2.5})"},
                          {1e-7f, R"({"sync_status":1e-07})"}};
    for (const Case& c : cases) {
        VirtualDriveAbstract vd;
        vd.set_sync_status(c.value);
        EXPECT_EQ(encode(vd), c.text);
    }
}

TEST(MessageToJsonTest, OneofAlwaysWrittenUnderItsGroupName) {
    ConfigDescribeReply reply;
    EXPECT_EQ(encode(reply), R"({"Value":null})");

    reply.mutable_led_conf();
    // The set member appears as an object keyed by its CamelCaseName inside the group object.
    EXPECT_EQ(encode(reply), R"({"Value":{"LedConf":{}}})");

    reply.mutable_sed_reply()->add_guids("nqn.a");
    // Setting sed_reply replaces led_conf, since the oneof holds one member at a time.
    EXPECT_EQ(encode(reply), R"({"Value":{"SedReply":{"guids":["nqn.a"]}}})");

    // The group sits where its first member is declared.
    PhysicalDriveEditRequest edit;
    edit.set_pd_id(3);
    edit.set_assume_clean(true);
    EXPECT_EQ(encode(edit), R"({"pd_id":3,"Payload":null,"assume_clean":true})");

    ConfigEditRequest config;
    config.set_type(CT_SED);
    (*config.mutable_sed_conf()->mutable_key_map())["nqn.b"];
    // A map entry created only by lookup holds a default message, written as {}.
    EXPECT_EQ(encode(config), R"({"type":1,"Value":{"SedConf":{"key_map":{"nqn.b":{}}}}})");
}

TEST(MessageToJsonTest, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"ab\xFF", "ab" + fffd},
        {"\xC3", fffd},                        // truncated sequence
        {"\xE2\x82", fffd + fffd},             // each stray byte on its own
        {"\xED\xA0\x80", fffd + fffd + fffd},  // UTF-16 surrogate
        {"\xC0\xAF", fffd + fffd},             // overlong
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Both sides of each sequence-length boundary pass unchanged, up to the last
        // code point; one past it is four stray bytes.
        {"\x7F", "\x7F"},                          // U+007F
        {"\xC2\x80", "\xC2\x80"},                  // U+0080
        {"\xDF\xBF", "\xDF\xBF"},                  // U+07FF
        {"\xE0\xA0\x80", "\xE0\xA0\x80"},          // U+0800
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},          // U+D7FF, below the surrogates
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},          // U+FFFF
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},  // U+10000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
    };
    for (const Case& c : cases) {
        PhysicalDriveInfo pd;
        pd.set_model(c.in);
        DriveGroupInfo dg;
        (*dg.mutable_attrs())[c.in] = c.in;
        std::string text;
        // Dumping must not throw for any row, so the encoder has to repair the text before dump
        // sees it.
        ASSERT_NO_THROW(text = encode(pd) + encode(dg)) << c.in;
        EXPECT_EQ(MessageToJson(pd)["model"], c.out);
        // Map keys are repaired as well, so the entry is found under the repaired text.
        EXPECT_EQ(MessageToJson(dg)["attrs"][c.out], c.out);
    }
}

TEST(CamelCaseNameTest, FollowsTheRecordNames) {
    // The first letter and each letter after an underscore are upper-cased, and that underscore is
    // dropped. An underscore before a digit is kept, and a letter right after a digit is
    // upper-cased. A leading underscore becomes X. For example, spdk_512e gives Spdk_512E.
    const std::pair<std::string, std::string> cases[] = {
        {"value", "Value"},         {"led_conf", "LedConf"},
        {"sed_reply", "SedReply"},  {"payload", "Payload"},
        {"spdk_512e", "Spdk_512E"}, {"thermal_temperature_1_total_time", "ThermalTemperature_1TotalTime"},
        {"_hidden", "XHidden"},     {"dev_path1", "DevPath1"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(CamelCaseName(in), out) << in;
    }
}

}  // namespace
}  // namespace zqapi
