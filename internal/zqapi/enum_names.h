#pragma once
// Names of the schema's enumeration values as the schema spells them
// ("PDS_ONLINE"), for the state and mode texts of listings. The generated
// *_Name() functions find a name through the file's descriptors, and the first
// such look-up makes protobuf build the descriptors of the whole schema: millions
// of instructions and some hundreds of KiB, more than a listing's own work.

#include <cstdint>
#include <string_view>

namespace zqapi {

// The name of a PhysicalDriveState value; "" for a number without a name.
std::string_view PhysicalDriveStateName(int32_t value);

// The name of a DriveGroupState value; "" for a number without a name.
std::string_view DriveGroupStateName(int32_t value);

// The name of a DriveGroupMode value; "" for a number without a name.
std::string_view DriveGroupModeName(int32_t value);

}  // namespace zqapi
