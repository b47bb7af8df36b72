// Fuzzes the fstab reader. What it reads, written back with the C library's escapes,
// must read back the same; a failed read names a line the text has.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/common/fstab.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

// The inverse of DecodeFstabField for every byte the reader can leave in a field.
std::string Encode(const std::string& field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case ' ':
                out += "\\040";
                break;
            case '\t':
                out += "\\011";
                break;
            case '\n':
                out += "\\012";
                break;
            case '\\':
                out += "\\134";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entries = common::ParseFstab(text);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (!entries) {
        const std::string& message = entries.error().message();
        fuzzcommon::check(message.starts_with("fstab line ") && message.ends_with(" has no mount point"),
                          "unexpected fstab error");
        const int line = std::stoi(message.substr(11));
        fuzzcommon::check(line >= 1 && line <= lines, "error names a line the text lacks");
        return 0;
    }

    std::string written;
    int previous = 0;
    for (const auto& e : *entries) {
        fuzzcommon::check(e.line > previous && e.line <= lines, "entry line numbers out of order");
        previous = e.line;
        fuzzcommon::check(!e.spec.empty() && !e.file.empty() && e.spec.front() != '#', "entry without fields");
        fuzzcommon::check(!e.mntops.empty() <= !e.vfstype.empty(), "options without a type");
        written += Encode(e.spec) + " " + Encode(e.file);
        for (const std::string* f : {&e.vfstype, &e.mntops}) {
            if (!f->empty()) {
                written += "\t" + Encode(*f);
            }
        }
        // "\r\n": a field ending in '\r' keeps it, as it did in the text read.
        written += "\r\n";
    }
    auto again = common::ParseFstab(written);
    fuzzcommon::check(again.has_value() && again->size() == entries->size(), "written fstab does not read back");
    for (size_t i = 0; i < entries->size(); ++i) {
        const auto& a = (*entries)[i];
        const auto& b = (*again)[i];
        fuzzcommon::check(a.spec == b.spec && a.file == b.file && a.vfstype == b.vfstype && a.mntops == b.mntops,
                          "fstab entry changed on the way back");
    }
    return 0;
}
