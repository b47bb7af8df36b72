#pragma once
// The event message catalogue installed with the product (<product dir>/l10n/en-us.json):
// per event type code, the message template of each message version, and the
// substitution of an event's values into a template.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace zqutils {

// One catalogue entry: its code, its severity word (read, not used) and the message
// template per message version ("1", "2", ...).
struct ZorqaEvent {
    int64_t code = 0;
    std::string severity;
    std::map<std::string, std::string> messages;
};

// Entries keyed by their code in decimal (the file's own member names are not used).
using ZorqaEventMap = std::unordered_map<std::string, ZorqaEvent>;

// Decodes a catalogue document: one JSON object of entries; unknown keys inside an
// entry are ignored. Of two entries with one code the later in the document wins.
// A document that is not such an object fails (plain error with the decoder's text).
zqoutput::Result<ZorqaEventMap> ParseEventCatalog(std::string_view document);

// Reads and decodes the catalogue at common::EventCatalogPath(env); the file is
// opened read-only and closed before returning. Fails with "open <path>: <reason>"
// or the decoder's text (plain errors).
zqoutput::Result<ZorqaEventMap> GetEventL10nMap(const common::EnvLookup& env);

// Replaces every placeholder "${key}" of `text` (key: the shortest run without a
// newline up to the first "}") whose key `values` holds by that value; other
// placeholders stay as written. Inserted values are not scanned again.
std::string ParseAndReplace(std::string_view text, const std::map<std::string, std::string>& values);

// As above with the values behind a look-up (the value of a key, or null), so that
// callers holding another map type need not copy it per event.
using ValueLookup = std::function<const std::string*(const std::string& key)>;
std::string ParseAndReplace(std::string_view text, const ValueLookup& lookup);

}  // namespace zqutils
