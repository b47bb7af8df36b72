#pragma once
// Moving PCI devices from one kernel driver to another through sysfs.

#include <string>
#include <vector>

namespace zqplatform {

// For every device under <sys>/bus/pci/devices bound to driver `from`: sets its
// driver_override to `to`, unbinds it from `from` and asks the kernel to probe it
// again (<sys>/bus/pci/drivers_probe). Returns one line per device that could not be
// moved (or per failed listing); a missing device directory is no problem.
std::vector<std::string> RebindPciDevices(const std::string& sys, const std::string& from, const std::string& to);

}  // namespace zqplatform
