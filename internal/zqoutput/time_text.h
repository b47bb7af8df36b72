#pragma once
// Instants as the product shows them: "yyyy-mm-dd hh:mm:ss +zzzz ZONE" in the
// machine's local time zone (TZ honoured). Pure apart from reading the zone.

#include <cstdint>
#include <string>

namespace zqoutput {

// `seconds` since 1970-01-01 00:00:00 UTC as local "2023-11-01 08:00:00 +0800 CST";
// 0 (never set) gives "". An instant the C library cannot convert gives its decimal seconds.
std::string TimeText(int64_t seconds);

// As TimeText, but 0 is shown as the instant it is (1970-01-01 ...), for records
// whose time is always meaningful (event log lines).
std::string InstantText(int64_t seconds);

}  // namespace zqoutput
