#pragma once
// Deterministic wire bytes of a message (map entries in key order), so two equal
// messages compare equal as bytes whatever order their maps were filled in.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message_lite.h>

#include <string>

namespace fuzzproto {

inline std::string DeterministicBytes(const google::protobuf::MessageLite& message) {
    std::string bytes;
    {
        google::protobuf::io::StringOutputStream stream(&bytes);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        message.SerializeToCodedStream(&coded);
    }
    return bytes;
}

// Encoding a decoded message and decoding it again must give the same message.
template <typename Message>
bool SurvivesRoundTrip(const Message& message) {
    const std::string bytes = DeterministicBytes(message);
    Message again;
    return again.ParseFromString(bytes) && DeterministicBytes(again) == bytes;
}

}  // namespace fuzzproto
