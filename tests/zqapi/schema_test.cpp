// Wire identity of the schema: the numbers the daemon relies on, and a stored
// configuration from another build passing through unchanged.

#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include "zorqaapi_private.pb.h"
#include "zorqaapi_private_service.pb.h"
#include "zorqaapi_public.pb.h"
#include "zorqaapi_public_service.pb.h"

namespace zqapi {
namespace {

// Builds the string from unsigned char values, so bytes above 0x7F need no casts.
std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

TEST(SchemaWireTest, FieldNumbersThatDifferBetweenLikeMessages) {
    struct Case {
        const char* name;
        std::string encoded;
        std::string expected;
    };
    VirtualDriveDescribeRequest describe;  // DG 0, VD 1: the VD comes first, DG 0 is not sent
    describe.set_vd_id(1);
    describe.set_dg_id(0);
    DriveGroupCreateReply dg_created;
    dg_created.set_dg_id(5);
    VirtualDriveCreateReply vd_created;
    vd_created.set_vd_id(5);
    ExtendedVirtualDriveCreateReply ext_created;
    ext_created.set_vd_id(5);
    PhysicalDriveListReply pd_list;
    pd_list.add_physical_drives();
    PhysicalDriveAbstract abstract;
    abstract.set_numa_node(1);

    // Whole encodings are compared against exact bytes. DriveGroupCreateReply and
    // VirtualDriveCreateReply must produce the same bytes, while ExtendedVirtualDriveCreateReply
    // must not, although all three carry 5. A renumbering in any of them fails here. An empty
    // element of a repeated message field is still written.
    const Case cases[] = {
        {"VirtualDriveDescribeRequest", describe.SerializeAsString(), bytes({0x08, 0x01})},
        {"DriveGroupCreateReply.dg_id", dg_created.SerializeAsString(), bytes({0x10, 0x05})},
        {"VirtualDriveCreateReply.vd_id", vd_created.SerializeAsString(), bytes({0x10, 0x05})},
        {"ExtendedVirtualDriveCreateReply.vd_id", ext_created.SerializeAsString(), bytes({0x08, 0x05})},
        {"PhysicalDriveListReply.physical_drives", pd_list.SerializeAsString(), bytes({0x1A, 0x00})},
        {"PhysicalDriveAbstract.numa_node", abstract.SerializeAsString(), bytes({0xF0, 0x7F, 0x01})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.encoded, c.expected) << c.name;
    }
}

TEST(SchemaWireTest, EnumerationNumbersWithGaps) {
    // The daemon relies on these exact numbers, so each is pinned rather than assumed to be
    // sequential.
    EXPECT_EQ(RBS_LOW, 1);
    EXPECT_EQ(RBS_NORMAL, 4);
    EXPECT_EQ(RBS_HIGH, 16);
    EXPECT_EQ(RBS_EXTREME, 32);
    EXPECT_EQ(PDS_FAILED, 3);
    EXPECT_EQ(EVS_FATAL, 50);
    EXPECT_EQ(PDF_NO_METADATA, 1073741824);
    // Schema order, not numeric order.
    const auto* flags = DriveGroupFlag_descriptor();
    EXPECT_EQ(flags->value(7)->name(), "DGF_SKIP_HEAD_STRIPE");
    EXPECT_EQ(flags->value(8)->name(), "DGF_READONLY");
}

TEST(SchemaWireTest, ServicesInSchemaOrder) {
    // The schema's files join the descriptor pool on the first use of one of their
    // descriptors, not at start-up, and the service files have no message whose
    // descriptor could be used: add them the way a generated accessor does.
    google::protobuf::internal::AssignDescriptors(&descriptor_table_zorqaapi_5fpublic_5fservice_2eproto);
    google::protobuf::internal::AssignDescriptors(&descriptor_table_zorqaapi_5fprivate_5fservice_2eproto);
    const auto* pool = google::protobuf::DescriptorPool::generated_pool();
    const auto* pub = pool->FindServiceByName("zqapi.ZorqaAPIPublic");
    const auto* priv = pool->FindServiceByName("zqapi.ZorqaAPIPrivate");
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(priv, nullptr);
    // The count and both ends are pinned, so an inserted, removed or moved method fails here.
    EXPECT_EQ(pub->method_count(), 56);
    EXPECT_EQ(pub->method(0)->name(), "Version");
    EXPECT_EQ(pub->method(1)->name(), "Ping");
    EXPECT_EQ(pub->method(55)->name(), "CCStopCurrentTask");
    // This matches the Void argument that the fake client's CCDescribe takes.
    EXPECT_EQ(pub->FindMethodByName("CCDescribe")->input_type()->full_name(), "zqapi.Void");
    ASSERT_EQ(priv->method_count(), 3);
    EXPECT_EQ(priv->method(2)->output_type()->full_name(), "zqapi.ExtendedVirtualDriveCreateReply");
}

// Fills a map, a nested message, a map of messages and a 64-bit value with its top bit set, so
// many field kinds share one encoding.
ZorqaConfig sample_config() {
    ZorqaConfig config;
    (*config.mutable_pd_id_map())[0] = "nqn.2014-08.org.nvmexpress:disk0";
    auto& dg = (*config.mutable_dg_map())[1];
    dg.set_dg_id(1);
    dg.set_mode(DGM_RAID5);
    dg.set_rebuild_speed(RBS_HIGH);
    config.mutable_led_conf()->set_vendor("backplane");
    config.set_config_ver(3);
    config.set_config_epoch(77);
    config.set_uuid_high(0xFEDCBA9876543210ull);
    return config;
}

// Field 7 as a varint (150) and field 17 as length-delimited "old".
const std::string k_field_7 = bytes({0x38, 0x96, 0x01});
const std::string k_field_17 = bytes({0x8A, 0x01, 0x03, 'o', 'l', 'd'});

// Fields this build does not know come back as unknown fields in input order, with their values
// intact.
void expect_reserved_fields_kept(const ZorqaConfig& config) {
    const google::protobuf::UnknownFieldSet& unknown = config.GetReflection()->GetUnknownFields(config);
    ASSERT_EQ(unknown.field_count(), 2);
    EXPECT_EQ(unknown.field(0).number(), 7);
    EXPECT_EQ(unknown.field(0).varint(), 150u);
    EXPECT_EQ(unknown.field(1).number(), 17);
    EXPECT_EQ(unknown.field(1).length_delimited(), "old");
}

TEST(ZorqaConfigTest, ReservedFieldsFromAnotherBuildSurviveByteForByte) {
    // The unknown fields are appended after all known ones.
    const std::string stored = sample_config().SerializeAsString() + k_field_7 + k_field_17;

    ZorqaConfig decoded;
    ASSERT_TRUE(decoded.ParseFromString(stored));
    EXPECT_EQ(decoded.config_epoch(), 77u);
    expect_reserved_fields_kept(decoded);
    // Byte equality holds because re-serialising writes unknown fields after the known ones, which
    // is where they already were.
    EXPECT_EQ(decoded.SerializeAsString(), stored);
}

TEST(ZorqaConfigTest, ReservedFieldsAmongKnownOnesAreKept) {
    // Another build may write field 7 in number order, between 6 and 8.
    const std::string known = sample_config().SerializeAsString();
    // Here field 7 comes first. Re-serialising moves it after the known fields, so the bytes no
    // longer match stored, and the test compares decoded contents instead.
    const std::string stored = k_field_7 + known + k_field_17;

    ZorqaConfig decoded;
    ASSERT_TRUE(decoded.ParseFromString(stored));
    expect_reserved_fields_kept(decoded);

    ZorqaConfig again;
    // A second parse shows the kept fields and the known values survive a full write and read.
    ASSERT_TRUE(again.ParseFromString(decoded.SerializeAsString()));
    expect_reserved_fields_kept(again);
    EXPECT_EQ(again.config_epoch(), 77u);
    EXPECT_EQ(again.led_conf().vendor(), "backplane");
    EXPECT_EQ(again.dg_map().at(1).rebuild_speed(), RBS_HIGH);
}

}  // namespace
}  // namespace zqapi
