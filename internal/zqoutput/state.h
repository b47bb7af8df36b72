#pragma once
// State, progress and status texts of physical drives and drive groups, as the
// list and describe printers show them, and the NUMA-node text.
// The rules work on plain values (PDStateFields, DGStateFields) so that they are
// usable without the daemon messages; GetPDIState & co. read those from messages.

#include <cstdint>
#include <string>
#include <string_view>

namespace zqapi {
class PhysicalDriveInfo;
class PhysicalDriveDetailInfo;
class DriveGroupInfo;
class DriveGroupAbstract;
}  // namespace zqapi

namespace zqoutput {

// Enumeration values the rules test (PhysicalDriveState, DriveGroupState).
inline constexpr int32_t k_pds_rebuild = 5;
inline constexpr int32_t k_dgs_recovery = 5;
inline constexpr int32_t k_dgs_failed = 6;
inline constexpr int32_t k_dgs_init = 7;
inline constexpr int32_t k_dgs_resync = 8;
inline constexpr int32_t k_dgs_rescue = 9;

// The three texts of a drive or drive-group state; progress and status may be empty.
struct StateText {
    std::string state;
    std::string progress;
    std::string status;

    bool operator==(const StateText&) const = default;
};

// What the physical-drive state rule reads. `state_name` is the enumeration
// value's name ("PDS_REBUILD"), or its decimal number when it has no name.
struct PDStateFields {
    std::string state_name;
    int32_t state = 0;
    int32_t dg_state = 0;
    uint64_t rebuild_cur_pos = 0;
    uint64_t rebuild_end_pos = 0;
    int32_t dg_id = 0;
    int32_t rebuilding_dg_id = 0;
    std::string hotspare;
};

// What the drive-group state rule reads; `state_name` as in PDStateFields.
struct DGStateFields {
    std::string state_name;
    int32_t state = 0;
    uint64_t sync_cur_pos = 0;
    uint64_t sync_end_pos = 0;
    int32_t dg_id = 0;
    int32_t rebuilding_dg_id = 0;
    bool cc_running = false;
    bool cc_error = false;
};

// The part of an enumeration value name after its first underscore ("DGS_OPTIMAL"
// -> "OPTIMAL"); a name without an underscore (an unnamed value's number) is kept whole.
std::string TransformState(std::string_view name);

// "N/A" for a negative NUMA node, else its decimal number.
std::string NumaNodeStr(int32_t node);

// cur / end as a percentage with two decimals ("37.50%"); "0.00%" when end is 0.
std::string ProgressText(uint64_t cur, uint64_t end);

// Physical-drive state rule: rebuild progress and status, or the hot-spare suffix.
StateText PDStateRule(const PDStateFields& fields);

// Drive-group state rule: consistency-check marks, init/resync progress, status.
StateText DGStateRule(const DGStateFields& fields);

// The rules applied to the daemon messages (never fail; unknown values show as numbers).
StateText GetPDIState(const zqapi::PhysicalDriveDetailInfo& pd);
StateText GetPDAState(const zqapi::PhysicalDriveInfo& pd);
StateText GetDGIState(const zqapi::DriveGroupInfo& dg);
StateText GetDGAState(const zqapi::DriveGroupAbstract& dg);

}  // namespace zqoutput
