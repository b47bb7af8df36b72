#pragma once
// Constructors of the noun (leaf) commands that the verb files register.
// Each takes the context the command runs in and returns the command, unparented.

#include <memory>

#include "internal/cli/command.h"
#include "internal/zqutils/context.h"

namespace subcmd {

// create physical_drive <nqn or devpath>...: one PhysicalDriveCreate for all devices.
std::unique_ptr<cli::Command> NewCreatePhysicalDriveCmd(zqutils::Context& ctx);

// create drive_group <Mode> <PD_ID>...: one DriveGroupCreate, with liveness dots.
std::unique_ptr<cli::Command> NewCreateDriveGroupCmd(zqutils::Context& ctx);

// create virtual_drive <DG_ID> [size]: one ExtendedVirtualDriveCreate.
std::unique_ptr<cli::Command> NewCreateVirtualDriveCmd(zqutils::Context& ctx);

// list drive_group: the daemon's drive groups plus the MD ones, by DG ID.
std::unique_ptr<cli::Command> NewListDriveGroupCmd(zqutils::Context& ctx);

// list virtual_drive: the daemon's virtual drives plus the MD arrays, by DG ID.
std::unique_ptr<cli::Command> NewListVirtualDriveCmd(zqutils::Context& ctx);

// list physical_drive: the daemon's PDs plus the MD members of the bookkeeping file.
std::unique_ptr<cli::Command> NewListPhysicalDriveCmd(zqutils::Context& ctx);

// list nvme_drive: the NVMe drives that can still become PDs.
std::unique_ptr<cli::Command> NewListNVMeDriveCmd(zqutils::Context& ctx);

// describe physical_drive <PD_ID>: one PD (daemon or MD member) with its SMART log.
std::unique_ptr<cli::Command> NewDescribePhysicalDriveCmd(zqutils::Context& ctx);

// edit physical_drive <PD_ID> <Attribute> <Value>: one PhysicalDriveEdit per PD.
std::unique_ptr<cli::Command> NewEditPhysicalDriveCmd(zqutils::Context& ctx);

// delete physical_drive <PD_ID>...: one PhysicalDriveDelete for all PDs.
std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd(zqutils::Context& ctx);

// describe drive_group <DG_ID>: one daemon DG, or an MD DG from the bookkeeping file.
std::unique_ptr<cli::Command> NewDescribeDriveGroupCmd(zqutils::Context& ctx);

// describe virtual_drive <DG_ID> <VD_ID>: one daemon VD with its exports, or an MD array.
std::unique_ptr<cli::Command> NewDescribeVirtualDriveCmd(zqutils::Context& ctx);

// edit drive_group <DG_ID> <Attribute> <Value>: one DriveGroupEdit.
std::unique_ptr<cli::Command> NewEditDriveGroupCmd(zqutils::Context& ctx);

// delete drive_group <DG_ID>...: one DriveGroupDelete for DGs 0-3, DeleteDG for MD DG 4.
std::unique_ptr<cli::Command> NewDeleteDriveGroupCmd(zqutils::Context& ctx);

// delete virtual_drive <DG_ID> <VD_ID>...: one VirtualDriveDelete, largest VD ID first.
std::unique_ptr<cli::Command> NewDeleteVirtualDriveCmd(zqutils::Context& ctx);

// replace physical_drive <OLD_PD_ID> <NEW_DEV>: one PhysicalDriveReplace.
std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd(zqutils::Context& ctx);

// restore config [--auto]: writes zorqa.conf back from a drive's metadata copy (daemon stopped).
std::unique_ptr<cli::Command> NewRestoreConfigCmd(zqutils::Context& ctx);

// update mount_dependency: binds fstab mounts on virtual drives to the product's service.
std::unique_ptr<cli::Command> NewUpdateMountDependencyCmd(zqutils::Context& ctx);

// icreate physical_drive / drive_group / virtual_drive: the interactive creation
// wizard; prompts on the terminal, then one create call.
std::unique_ptr<cli::Command> NewIcreatePhysicalDriveCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewIcreateDriveGroupCmd(zqutils::Context& ctx);
std::unique_ptr<cli::Command> NewIcreateVirtualDriveCmd(zqutils::Context& ctx);

// describe config <led|sed>: the LED document (YAML) or the drives with a SED key.
std::unique_ptr<cli::Command> NewDescribeConfigCmd(zqutils::Context& ctx);

// edit config sed <GUID> | sed file <filename>: one ConfigEdit with the SED keys.
std::unique_ptr<cli::Command> NewEditConfigCmd(zqutils::Context& ctx);

// delete config led | sed <GUID> | sed all: one ConfigDelete.
std::unique_ptr<cli::Command> NewDeleteConfigCmd(zqutils::Context& ctx);

// set consistency_check <schedule_mode|policy|excluded_dgs> ...: one CCSet* call.
std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd(zqutils::Context& ctx);

// start consistency_check manual_task [DG_ID]... [-p policy]: one CCStartManualTask.
std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd(zqutils::Context& ctx);

// stop consistency_check current_task: one CCStopCurrentTask.
std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd(zqutils::Context& ctx);

// describe consistency_check: one CCDescribe, printed as labelled lines.
std::unique_ptr<cli::Command> NewDescribeConsistencyCheckCmd(zqutils::Context& ctx);

// list event: one EventList, texts from the installed message catalogue.
std::unique_ptr<cli::Command> NewListEventCmd(zqutils::Context& ctx);

// delete event -e N | -d yyyy/mm/dd: one EventDelete.
std::unique_ptr<cli::Command> NewDeleteEventCmd(zqutils::Context& ctx);

}  // namespace subcmd
