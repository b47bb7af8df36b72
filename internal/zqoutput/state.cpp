// Reads the state rule inputs from the daemon messages. The only file of this
// module that sees generated protobuf code.
#include "internal/zqoutput/state.h"

#include <fmt/format.h>

#include "internal/zqapi/enum_names.h"
#include "zorqaapi_public.pb.h"

namespace zqoutput {

// Each assertion ties a constant from state.h, which the rules compare against without seeing
// generated code, to the generated enumeration value. A renumbered schema then stops the build
// instead of silently changing which states the rules test.
static_assert(k_pds_rebuild == zqapi::PDS_REBUILD);
static_assert(k_dgs_recovery == zqapi::DGS_RECOVERY);
static_assert(k_dgs_failed == zqapi::DGS_FAILED);
static_assert(k_dgs_init == zqapi::DGS_INIT);
static_assert(k_dgs_resync == zqapi::DGS_RESYNC);
static_assert(k_dgs_rescue == zqapi::DGS_RESCUE);

namespace {

// A value without a name in the schema shows its number.
std::string pd_state_name(int32_t value) {
    // An empty name from the lookup marks a value absent from the schema. Its decimal text, such
    // as "12" or "-1", has no underscore, so TransformState later shows it whole.
    std::string_view name = zqapi::PhysicalDriveStateName(value);
    return name.empty() ? fmt::format("{}", value) : std::string(name);
}

std::string dg_state_name(int32_t value) {
    std::string_view name = zqapi::DriveGroupStateName(value);
    return name.empty() ? fmt::format("{}", value) : std::string(name);
}

// Shared by both physical-drive message types, which only need accessors of these names; dg_state
// serves the two drive-group types the same way.
template <typename PD>
StateText pd_state(const PD& pd) {
    PDStateFields f;
    f.state = pd.state();
    f.state_name = pd_state_name(f.state);
    f.dg_state = pd.dg_state();
    f.rebuild_cur_pos = pd.rebuild_cur_pos();
    f.rebuild_end_pos = pd.rebuild_end_pos();
    f.dg_id = pd.dg_id();
    f.rebuilding_dg_id = pd.rebuilding_dg_id();
    f.hotspare = pd.hotspare();
    return PDStateRule(f);
}

template <typename DG>
StateText dg_state(const DG& dg) {
    DGStateFields f;
    f.state = dg.state();
    f.state_name = dg_state_name(f.state);
    f.sync_cur_pos = dg.sync_cur_pos();
    f.sync_end_pos = dg.sync_end_pos();
    f.dg_id = dg.dg_id();
    f.rebuilding_dg_id = dg.rebuilding_dg_id();
    f.cc_running = dg.cc_running();
    f.cc_error = dg.cc_error();
    return DGStateRule(f);
}

}  // namespace

StateText GetPDIState(const zqapi::PhysicalDriveDetailInfo& pd) { return pd_state(pd); }

StateText GetPDAState(const zqapi::PhysicalDriveInfo& pd) { return pd_state(pd); }

StateText GetDGIState(const zqapi::DriveGroupInfo& dg) { return dg_state(dg); }

StateText GetDGAState(const zqapi::DriveGroupAbstract& dg) { return dg_state(dg); }

}  // namespace zqoutput
