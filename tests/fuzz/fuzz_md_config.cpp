// Fuzzes the decoding of the MD bookkeeping file and the removal of a drive group
// from what was decoded (what `delete drive_group` does before writing it back).

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/mdutil/mdutil.h"
#include "tests/common/fuzz/fuzz_common.h"
#include "tests/fuzz/proto_bytes.h"

// A file with invalid UTF-8 in a string field makes protobuf log; the tool sends that
// to its log file, here it would only drown the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto config = mdutil::DecodeMDConfig(bytes, "/etc/zorqa/zorqa_md.conf");
    if (!config) {
        fuzzcommon::check(config.error().message().starts_with("decode /etc/zorqa/zorqa_md.conf: "),
                          "decode error without the file name");
        return 0;
    }
    fuzzcommon::check(fuzzproto::SurvivesRoundTrip(*config), "MD configuration does not round-trip");

    // Remove every group in turn; each removal takes its members and nothing else.
    zqapi::MDConfig left = *config;
    for (const auto& [id, group] : config->dg_map()) {
        const zqapi::MDConfig before = left;
        fuzzcommon::check(mdutil::RemoveDG(left, id).ok(), "present group not removed");
        fuzzcommon::check(!left.dg_map().contains(id), "group still present");
        fuzzcommon::check(left.dg_map_size() + 1 == before.dg_map_size(), "other groups removed");
        for (const auto& [pd_id, unused] : before.pd_map()) {
            bool member = false;
            for (const auto& [member_id, nqn] : group.pds()) {
                member = member || (member_id >= 0 && static_cast<std::uint32_t>(member_id) == pd_id);
            }
            fuzzcommon::check(left.pd_map().contains(pd_id) != member, "wrong drives removed");
        }
        fuzzcommon::check(!mdutil::RemoveDG(left, id).ok(), "absent group removed");
    }
    fuzzcommon::check(left.dg_map().empty(), "groups left over");
    return 0;
}
