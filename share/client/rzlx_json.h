#pragma once
// The share-service client's JSON parser and writer: the shared codec (sdk_common/json_codec.h) under the error
// domain "com.vized.JSON.ErrorDomain". Everything else (the value mapping, the error trace, the depth limit of 512,
// sortKeys and humanReadable) is the shared codec's; see there.

#include "sdk_common/json_codec.h"

inline constexpr const char* kRZLXJsonErrorDomain = "com.vized.JSON.ErrorDomain";

class RZLXJsonParser : public sdk::JsonParser {
public:
    RZLXJsonParser() : sdk::JsonParser(kRZLXJsonErrorDomain) {}
};

class RZLXJsonWriter : public sdk::JsonWriter {
public:
    RZLXJsonWriter() : sdk::JsonWriter(kRZLXJsonErrorDomain) {}
};
