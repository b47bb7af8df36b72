// Fuzzes the size-argument parser and feeds what it reads back to the size texts.

#include <cstdint>
#include <string>

#include "internal/zqoutput/size.h"
#include "tests/common/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto bytes = zqoutput::ParseSize(text);
    if (bytes) {
        fuzzcommon::check(!zqoutput::SizeText(*bytes).empty(), "empty size text");
        fuzzcommon::check(!zqoutput::SizeTextIEC(*bytes).empty(), "empty IEC size text");
    } else {
        fuzzcommon::check(!bytes.error().message().empty(), "size error without a message");
    }
    return 0;
}
