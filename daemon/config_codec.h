#pragma once
// Conversion between the model's state and the stored configuration (ZorqaConfig)
// and event log records.

#include <vector>

#include "daemon/model.h"
#include "zorqaapi_private.pb.h"
#include "zorqaapi_public.pb.h"

namespace zqdaemon {

// The configuration as stored in zorqa.conf and on the drives. Events are not part
// of it. `inventory` gives each PD its drive type.
zqapi::ZorqaConfig EncodeConfig(const ModelState& state, const std::vector<Drive>& inventory, uint64_t epoch);

// The model state of a stored configuration (events empty). PDs whose members
// entries name unknown drives keep their stored identity.
ModelState DecodeConfig(const zqapi::ZorqaConfig& config);

// A consistency-check task as stored and as CCDescribe reports it.
void EncodeTask(const CcTask& task, zqapi::CCTask* out);

zqapi::EventInfo EncodeEvent(const Event& event);
Event DecodeEvent(const zqapi::EventInfo& info);

}  // namespace zqdaemon
