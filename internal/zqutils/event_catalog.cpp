/*
 * Loads the event message catalogue and fills message templates. GetEventL10nMap reads the whole
 * file with POSIX calls and hands the text to ParseEventCatalog. That function decodes one JSON
 * object, checks each member through EntryOf and keys each entry by its decimal code. The two
 * ParseAndReplace overloads share one scanner; the map form only wraps its map in a look-up.
 */
#include "internal/zqutils/event_catalog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace zqutils {

namespace {

zqoutput::Status Plain(std::string message) { return zqoutput::Status::Plain(std::move(message)); }

// One entry; a null entry or member reads as its zero value, as the catalogue's
// original reader did.
zqoutput::Result<ZorqaEvent> EntryOf(const std::string& name, const nlohmann::json& value) {
    ZorqaEvent entry;
    // A null entry keeps code 0, so it is stored under the key "0".
    if (value.is_null()) {
        return entry;
    }
    if (!value.is_object()) {
        return zqoutput::Fail(Plain(fmt::format("catalogue entry {} is not an object", name)));
    }
    if (auto code = value.find("code"); code != value.end() && !code->is_null()) {
        // Unsigned integers are integers to the decoder too, so values above INT64_MAX are
        // rejected here rather than read as int64. A float such as 5.0 fails the first test.
        if (!code->is_number_integer() ||
            (code->is_number_unsigned() && code->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))) {
            return zqoutput::Fail(Plain(fmt::format("catalogue entry {}: \"code\" is not a 64-bit integer", name)));
        }
        entry.code = code->get<int64_t>();
    }
    if (auto severity = value.find("severity"); severity != value.end() && !severity->is_null()) {
        if (!severity->is_string()) {
            return zqoutput::Fail(Plain(fmt::format("catalogue entry {}: \"severity\" is not a string", name)));
        }
        entry.severity = severity->get<std::string>();
    }
    if (auto messages = value.find("messages"); messages != value.end() && !messages->is_null()) {
        if (!messages->is_object()) {
            return zqoutput::Fail(Plain(fmt::format("catalogue entry {}: \"messages\" is not an object", name)));
        }
        for (const auto& [version, text] : messages->items()) {
            if (!text.is_string()) {
                return zqoutput::Fail(
                    Plain(fmt::format("catalogue entry {}: message {} is not a string", name, version)));
            }
            // std::map orders versions as strings, so "10" sorts before "2".
            entry.messages[version] = text.get<std::string>();
        }
    }
    return entry;
}

}  // namespace

zqoutput::Result<ZorqaEventMap> ParseEventCatalog(std::string_view document) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(document);
    } catch (const nlohmann::json::exception& e) {
        // The decoder's own text says where the document went wrong.
        return zqoutput::Fail(Plain(e.what()));
    }
    ZorqaEventMap map;
    // A document that is exactly null gives an empty map rather than an error.
    if (doc.is_null()) {
        return map;
    }
    if (!doc.is_object()) {
        return zqoutput::Fail(Plain("the event catalogue is not a JSON object"));
    }
    for (const auto& [name, value] : doc.items()) {
        auto entry = EntryOf(name, value);
        if (!entry) {
            return zqoutput::Fail(entry.error());
        }
        // The key comes from the decoded code, not the member name. Two entries with code 7 both
        // land under "7", and the later one replaces the earlier. Every entry without a code lands
        // under "0".
        map[std::to_string(entry->code)] = std::move(*entry);
    }
    return map;
}

zqoutput::Result<ZorqaEventMap> GetEventL10nMap(const common::EnvLookup& env) {
    const std::string path = common::EventCatalogPath(env);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return zqoutput::Fail(Plain(fmt::format("open {}: {}", path, std::strerror(errno))));
    }
    std::string content;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) {
                continue;
            }
            // errno is saved first because close may overwrite it before the message is built.
            const int err = errno;
            ::close(fd);
            return zqoutput::Fail(Plain(fmt::format("read {}: {}", path, std::strerror(err))));
        }
        if (n == 0) {
            break;
        }
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ParseEventCatalog(content);
}

std::string ParseAndReplace(std::string_view text, const std::map<std::string, std::string>& values) {
    // The returned pointer points into `values`, which stays alive for the whole synchronous scan.
    return ParseAndReplace(text, [&values](const std::string& key) -> const std::string* {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    });
}

std::string ParseAndReplace(std::string_view text, const ValueLookup& lookup) {
    std::string out;
    out.reserve(text.size());
    // pos marks how much of the text has been copied. scan marks where the next "${" search
    // starts, and it can move past unknown placeholders without copying them.
    size_t pos = 0;  // everything before pos is already in out
    size_t scan = 0;
    while (true) {
        const size_t open = text.find("${", scan);
        if (open == std::string_view::npos) {
            break;
        }
        // The key runs to the first "}"; a newline first means no placeholder starts here.
        const size_t close = text.find_first_of("}\n", open + 2);
        if (close == std::string_view::npos) {
            break;
        }
        // Restarting one past the "$" still finds a later placeholder. In "${x\n${y}", the first
        // "${" hits the newline at 3, scanning resumes at 1, and "${y}" at 4 is looked up with key
        // "y".
        if (text[close] == '\n') {
            scan = open + 1;
            continue;
        }
        // For a known key, the gap and the value are appended and pos skips the placeholder. For
        // example, "a ${n} b" with n→"5" gives open 2 and close 5, so out becomes "a 5" and pos
        // becomes 6. An unknown key leaves pos alone, so the placeholder is copied later as
        // written.
        if (const std::string* value = lookup(std::string(text.substr(open + 2, close - open - 2)))) {
            out.append(text.substr(pos, open - pos));
            out.append(*value);
            pos = close + 1;
        }
        scan = close + 1;
    }
    // Appends everything after the last replacement, including unknown or unclosed placeholders.
    // In the example above this is " b", giving "a 5 b".
    out.append(text.substr(pos));
    return out;
}

}  // namespace zqutils
