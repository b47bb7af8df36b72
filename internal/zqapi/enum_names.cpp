/*
 * Maps the numbers of three schema enumerations to their names through plain switches, never
 * touching protobuf descriptors. Each case returns the enumerator's own spelling through
 * ZQ_ENUM_NAME. A number that matches no named value, including the two range sentinels, falls out
 * of the switch and yields an empty view.
 */
#include "internal/zqapi/enum_names.h"

#include "zorqaapi_public.pb.h"

// One case per value, its name spelled by the enumerator itself; -Wswitch names
// any value the schema gains and these switches lack.
#define ZQ_ENUM_NAME(value) \
    case value:             \
        return #value

namespace zqapi {

std::string_view PhysicalDriveStateName(int32_t value) {
    // Every int32 fits the enumeration's range, so the cast is defined even for numbers without a
    // name.
    switch (static_cast<PhysicalDriveState>(value)) {
        ZQ_ENUM_NAME(PDS_UNKNOWN);
        ZQ_ENUM_NAME(PDS_ONLINE);
        ZQ_ENUM_NAME(PDS_FAILED);
        ZQ_ENUM_NAME(PDS_OFFLINE);
        ZQ_ENUM_NAME(PDS_REBUILD);
        ZQ_ENUM_NAME(PDS_MISSING);
        ZQ_ENUM_NAME(PDS_UNCONFIGURED_GOOD);
        ZQ_ENUM_NAME(PDS_UNCONFIGURED_BAD);
        ZQ_ENUM_NAME(PDS_FOREIGN);
        // The sentinels are listed instead of a default so that -Wswitch still reports an
        // enumerator that the schema adds and this switch lacks.
        case PhysicalDriveState_INT_MIN_SENTINEL_DO_NOT_USE_:
        case PhysicalDriveState_INT_MAX_SENTINEL_DO_NOT_USE_:
            break;
    }
    // Reached for the sentinels and for any unnamed number.
    return {};
}

std::string_view DriveGroupStateName(int32_t value) {
    switch (static_cast<DriveGroupState>(value)) {
        ZQ_ENUM_NAME(DGS_UNKNOWN);
        ZQ_ENUM_NAME(DGS_OFFLINE);
        ZQ_ENUM_NAME(DGS_OPTIMAL);
        ZQ_ENUM_NAME(DGS_DEGRADED);
        ZQ_ENUM_NAME(DGS_PARTIALLY_DEGRADED);
        ZQ_ENUM_NAME(DGS_RECOVERY);
        ZQ_ENUM_NAME(DGS_FAILED);
        ZQ_ENUM_NAME(DGS_INIT);
        ZQ_ENUM_NAME(DGS_RESYNC);
        ZQ_ENUM_NAME(DGS_RESCUE);
        case DriveGroupState_INT_MIN_SENTINEL_DO_NOT_USE_:
        case DriveGroupState_INT_MAX_SENTINEL_DO_NOT_USE_:
            break;
    }
    return {};
}

std::string_view DriveGroupModeName(int32_t value) {
    // The sentinel cases here have the same reason as in PhysicalDriveStateName.
    switch (static_cast<DriveGroupMode>(value)) {
        ZQ_ENUM_NAME(DGM_UNKNOWN);
        ZQ_ENUM_NAME(DGM_RAID0);
        ZQ_ENUM_NAME(DGM_RAID1);
        ZQ_ENUM_NAME(DGM_RAID10);
        ZQ_ENUM_NAME(DGM_RAID5);
        ZQ_ENUM_NAME(DGM_RAID6);
        case DriveGroupMode_INT_MIN_SENTINEL_DO_NOT_USE_:
        case DriveGroupMode_INT_MAX_SENTINEL_DO_NOT_USE_:
            break;
    }
    return {};
}

}  // namespace zqapi
