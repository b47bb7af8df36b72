// verorize update mount_dependency: gives every fstab mount on a virtual drive a
// systemd drop-in that binds it to the product's service, and removes the drop-ins
// of mounts that no longer are.

#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/platform/atomic_file.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/device_name.h"
#include "pkg/common/fstab.h"
#include "pkg/common/paths.h"
#include "pkg/common/process.h"
#include "pkg/common/systemd_unit.h"

namespace subcmd {

namespace {

namespace fs = std::filesystem;

// This is the exact drop-in body. IsOurOverride compares files against it byte for byte. If it
// changes, existing drop-ins look foreign: they are rewritten for depended mounts but never
// removed as stale.
constexpr std::string_view k_override_text = "[Unit]\nBindsTo=zorqa.service\nAfter=zorqa.service\n";
constexpr std::string_view k_unit_dir = "/etc/systemd/system";
// Drop-in directories are named "<escaped unit>.mount.d". The scan strips this suffix to get back
// the unit name.
constexpr std::string_view k_dropin_suffix = ".mount.d";

// What happened to one mount point's drop-in; an empty message is success.
struct DropInOutcome {
    std::string mount_point;
    std::string error;
};

// to_json writes only the two PascalCase lists.
struct UpdateMountDependencyResult {
    std::vector<std::string> DependedMountPoints;
    std::vector<std::string> RemovedDependencies;
    // For the printer only: every drop-in written or removed, in order.
    std::vector<DropInOutcome> added;
    std::vector<DropInOutcome> removed;
};

// Empty lists become null instead of []. For example, when no stale drop-in is found the output
// has "RemovedDependencies": null. ordered_json keeps the two keys in this order.
void to_json(nlohmann::ordered_json& j, const UpdateMountDependencyResult& r) {
    auto list = [](const std::vector<std::string>& v) {
        return v.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v);
    };
    j = nlohmann::ordered_json::object();
    j["DependedMountPoints"] = list(r.DependedMountPoints);
    j["RemovedDependencies"] = list(r.RemovedDependencies);
}

// Prints one line per drop-in, success or failure. Written drop-ins come first, then removed ones,
// although Run performs the removals first.
void PrintUpdateMountDependencyResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                      const UpdateMountDependencyResult& r) {
    for (const DropInOutcome& o : r.added) {
        if (o.error.empty()) {
            zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "Added mount point: {}", o.mount_point);
        } else {
            zqoutput::PrintCommandResult(sink, names, zqoutput::Status::Plain(o.error), "Add mount point: {}",
                                         o.mount_point);
        }
    }
    for (const DropInOutcome& o : r.removed) {
        if (o.error.empty()) {
            zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "Removed mount point: {}", o.mount_point);
        } else {
            zqoutput::PrintCommandResult(sink, names, zqoutput::Status::Plain(o.error), "Remove mount point: {}",
                                         o.mount_point);
        }
    }
}

// What fstab says about the mounts: those on virtual drives, and the unit names of
// those whose device cannot be told right now (their drop-ins stay as they are).
struct MountClassification {
    std::vector<std::string> depended;
    std::set<std::string> depended_units;
    std::set<std::string> undecided_units;
};

// Reads the host's fstab whole. For each entry with an absolute mount path, it resolves the device
// name. A "dm" name is traced through the stripe cache lookup to its backend. A resolved name
// starting with "zvd" marks the mount as depended. A failed lookup marks its unit undecided, and
// every other mount is left out.
zqoutput::Result<MountClassification> ClassifyMounts(const common::EnvLookup& env) {
    const std::string fstab_path = common::HostPath(env, "/etc/fstab");
    std::ifstream in(fstab_path, std::ios::binary);
    if (!in) {
        return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("open /etc/fstab: {}", std::strerror(errno))));
    }
    std::ostringstream text;
    text << in.rdbuf();
    auto entries = common::ParseFstab(text.str());
    if (!entries) {
        return zqoutput::Fail(entries.error());
    }
    MountClassification c;
    for (const common::FstabEntry& e : *entries) {
        // swap's "none" and the like are no mount points.
        if (e.file.empty() || e.file[0] != '/') {
            continue;
        }
        // The unit name is the systemd escape of the mount path, the same form used for the
        // drop-in directory names.
        const std::string unit = common::EscapeUnitPath(e.file);
        auto name = common::GetFSTABDevName(env, e.spec);
        // A "dm" name is replaced by its backend. If that lookup fails, the optional is empty and
        // the mount counts as undecided below.
        if (name && name->rfind("dm", 0) == 0) {
            name = common::LookupStripecacheBackendDev(env, *name);
        }
        if (!name) {
            c.undecided_units.insert(unit);
            continue;
        }
        // Mounts on any other device are left out of both sets, so any drop-in of ours they have
        // counts as stale in step 1.
        if (name->rfind("zvd", 0) == 0) {
            c.depended.push_back(e.file);
            c.depended_units.insert(unit);
        }
    }
    return c;
}

// Reads one byte more than the expected text, so a file with anything after that text no longer
// compares equal. A file that cannot be opened counts as not ours.
bool IsOurOverride(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string content(k_override_text.size() + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<size_t>(in.gcount()));
    return content == k_override_text;
}

// Step 1: drop-ins of ours whose mount left the virtual drives (or fstab).
std::vector<DropInOutcome> RemoveStaleDropIns(const common::EnvLookup& env, const MountClassification& c) {
    const std::string unit_dir = common::HostPath(env, std::string(k_unit_dir));
    std::vector<std::string> units;
    std::error_code ec;
    // A directory that cannot be listed, or a listing error midway, ends the scan quietly with the
    // units found so far.
    for (fs::directory_iterator it(unit_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string dir_name = it->path().filename().string();
        // Hidden entries and the bare ".mount.d" name are skipped. The suffix must match at the
        // very end of the name.
        if (dir_name.size() > k_dropin_suffix.size() && dir_name[0] != '.' &&
            dir_name.compare(dir_name.size() - k_dropin_suffix.size(), k_dropin_suffix.size(), k_dropin_suffix) == 0) {
            units.push_back(dir_name.substr(0, dir_name.size() - k_dropin_suffix.size()));
        }
    }
    // Sorting makes removals happen and print in a fixed order, whatever order the directory
    // listing returns.
    std::sort(units.begin(), units.end());

    std::vector<DropInOutcome> removed;
    for (const std::string& unit : units) {
        // Mounts still on a virtual drive, or whose device could not be resolved, keep their
        // drop-ins.
        if (c.depended_units.count(unit) || c.undecided_units.count(unit)) {
            continue;
        }
        const fs::path dir = fs::path(unit_dir) / (unit + std::string(k_dropin_suffix));
        const fs::path file = dir / "override.conf";
        if (!fs::is_regular_file(file, ec) || !IsOurOverride(file)) {
            continue;  // not ours (or unreadable): never touched
        }
        DropInOutcome outcome{common::UnescapeUnitPath(unit), {}};
        // fs::remove returns false without an error when the file is already gone, and that case
        // counts as removed.
        if (!fs::remove(file, ec) && ec) {
            outcome.error = fmt::format("remove {}: {}", file.string(), ec.message());
        } else {
            fs::remove(dir, ec);  // only when empty; anything else there is not ours
        }
        removed.push_back(std::move(outcome));
    }
    return removed;
}

// Step 2: every mount on a virtual drive gets its drop-in.
std::vector<DropInOutcome> WriteDropIns(const common::EnvLookup& env, const std::vector<std::string>& mounts) {
    const std::string unit_dir = common::HostPath(env, std::string(k_unit_dir));
    std::vector<DropInOutcome> added;
    for (const std::string& mount : mounts) {
        DropInOutcome outcome{mount, {}};
        const fs::path dir = fs::path(unit_dir) / (common::EscapeUnitPath(mount) + std::string(k_dropin_suffix));
        const fs::path file = dir / "override.conf";
        std::error_code ec;
        // The unit directory is created on every pass and its error is ignored. If it is still
        // missing, that shows up as the mkdir error below.
        fs::create_directories(unit_dir, ec);
        // A raw mkdir is used so that errno carries the reason. A directory that already exists is
        // accepted.
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
            outcome.error = fmt::format("mkdir {}: {}", dir.string(), std::strerror(errno));
        } else if (!(fs::is_regular_file(fs::symlink_status(file, ec)) && IsOurOverride(file))) {
            if (auto s = zqplatform::WriteFileAtomically(file.string(), std::string(k_override_text), 0644); !s.ok()) {
                outcome.error = s.message();
            }
        }
        added.push_back(std::move(outcome));
    }
    return added;
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd) {
    const zqoutput::OutputSink sink = zqutils::Sink(ctx);
    const zqoutput::CommandNames names = zqutils::NamesOf(cmd);
    auto mounts = ClassifyMounts(ctx.env);
    if (!mounts) {
        return zqoutput::OutputCommandResult(sink, names, mounts.error());
    }

    UpdateMountDependencyResult result;
    // depended keeps fstab order, and that order is also the order in which drop-ins are written.
    result.DependedMountPoints = mounts->depended;
    // Removal runs before writing. The two never touch the same unit, because depended units are
    // skipped during removal.
    result.removed = RemoveStaleDropIns(ctx.env, *mounts);
    result.added = WriteDropIns(ctx.env, mounts->depended);

    zqoutput::Status status;
    // Only the first failure becomes the status, with removals checked before writes. Every
    // outcome still stays in the result for printing.
    for (const DropInOutcome& o : result.removed) {
        if (o.error.empty()) {
            result.RemovedDependencies.push_back(o.mount_point);
        } else if (status.ok()) {
            status = zqoutput::Status::Plain(o.error);
        }
    }
    for (const DropInOutcome& o : result.added) {
        if (!o.error.empty() && status.ok()) {
            status = zqoutput::Status::Plain(o.error);
        }
    }
    // systemd reads the drop-ins only after a reload; it runs even after a failed
    // drop-in so that the others take effect.
    common::ProcessOptions options;
    options.env = ctx.env;
    auto reload = common::RunProcessOutput({"systemctl", "daemon-reload"}, options);
    // A failed reload becomes the status only when no drop-in has failed.
    if (!reload && status.ok()) {
        status = reload.error();
    }
    return zqoutput::OutputCommandResult(sink, names, status, result, PrintUpdateMountDependencyResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewUpdateMountDependencyCmd(zqutils::Context& ctx) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "mount_dependency";
    cmd->short_desc = "Update mount dependency systemd config files";
    cmd->long_desc = "Update mount dependency systemd config files";
    // Completion offers neither words nor file names, since the command takes no arguments.
    cmd->valid_args_function = [](cli::Command&, const std::vector<std::string>&, const std::string&) {
        return cli::Completion{{}, cli::k_comp_no_file};
    };
    cmd->args_check = [&ctx](cli::Command& self, const std::vector<std::string>& args) -> zqoutput::Status {
        if (!args.empty()) {
            return leaf::Report(ctx, self, zqoutput::SyntaxError(std::string("Requires no argument")));
        }
        return {};
    };
    cmd->run = [&ctx](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self); };
    return cmd;
}

}  // namespace subcmd
