// The descriptor-free enumeration names against the schema's own.

#include "internal/zqapi/enum_names.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "zorqaapi_public.pb.h"

namespace zqapi {
namespace {

// Pairs the schema's generated descriptor accessor with the hand-written name function under test,
// one enumeration per row.
struct EnumCase {
    const char* name;
    const google::protobuf::EnumDescriptor* (*descriptor)();
    std::string_view (*name_of)(int32_t);
};

class EnumNamesTest : public ::testing::TestWithParam<EnumCase> {};

TEST_P(EnumNamesTest, EveryValueNamedAsTheSchemaNamesIt) {
    const EnumCase& c = GetParam();
    const google::protobuf::EnumDescriptor* descriptor = c.descriptor();
    // More than one value is required, so the loop below compares real names and not only a single
    // default entry.
    ASSERT_GT(descriptor->value_count(), 1);
    for (int i = 0; i < descriptor->value_count(); ++i) {
        const auto* value = descriptor->value(i);
        EXPECT_EQ(c.name_of(value->number()), value->name()) << value->number();
    }
}

TEST_P(EnumNamesTest, NumbersWithoutANameGiveNothing) {
    const EnumCase& c = GetParam();
    for (int32_t number : {-1, 2, 10, 1000, INT32_MIN, INT32_MAX}) {
        // Only numbers the schema leaves unnamed are checked, because some of the listed numbers
        // may be valid values in one of the enumerations.
        if (c.descriptor()->FindValueByNumber(number) == nullptr) {
            EXPECT_EQ(c.name_of(number), "") << number;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schema, EnumNamesTest,
    ::testing::Values(EnumCase{"PhysicalDriveState", &PhysicalDriveState_descriptor, &PhysicalDriveStateName},
                      EnumCase{"DriveGroupState", &DriveGroupState_descriptor, &DriveGroupStateName},
                      EnumCase{"DriveGroupMode", &DriveGroupMode_descriptor, &DriveGroupModeName}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zqapi
