#pragma once
// The JY-connect client's JSON classes: thin classes over the client libraries' one codec (sdk_common/json_codec.h)
// with the domain "org.tollenvik.JSON.ErrorDomain", and the facade KSOSDKLXJSON that owns one parser and one writer.
//
// The facade keeps a trace of its own: after a failed call it is a copy of the failing component's trace (only that
// one); a successful call leaves it as it was. The error-slot operations hand out the copied trace's last error.

#include "sdk_common/json_codec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kKSOSDKLXJSONErrorDomain = "org.tollenvik.JSON.ErrorDomain";

class KSOSDKLXJSONParser : public sdk::JsonParser {
public:
    KSOSDKLXJSONParser() : sdk::JsonParser(kKSOSDKLXJSONErrorDomain) {}
};

class KSOSDKLXJSONWriter : public sdk::JsonWriter {
public:
    // Installs the proxy hook: a value kind the writer cannot write goes through proxyForJson (when one is set).
    KSOSDKLXJSONWriter();
};

// The JY-connect objects that answer `proxyForJson`: a function that turns a value the writer cannot write (bytes,
// dates) into one it can, or nothing. Process-wide; nothing by default.
using KSOSDKProxyForJson = sdk::JsonWriter::Proxy;
void setKSOSDKProxyForJson(KSOSDKProxyForJson proxy);

class KSOSDKLXJSON {
public:
    KSOSDKLXJSON();

    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text);
    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text, bool allowScalar,
                                                    platform::Error* error);
    std::optional<platform::Value> fragmentWithString(std::optional<std::string_view> text, platform::Error* error) {
        return objectWithString(text, true, error);
    }
    std::optional<platform::Value> objectWithString(std::optional<std::string_view> text, platform::Error* error) {
        return objectWithString(text, false, error);
    }

    std::optional<std::string> stringWithObject(const platform::Value& value);
    std::optional<std::string> stringWithObject(const platform::Value& value, bool allowScalar, platform::Error* error);
    std::optional<std::string> stringWithFragment(const platform::Value& value, platform::Error* error) {
        return stringWithObject(value, true, error);
    }
    std::optional<std::string> stringWithObject(const platform::Value& value, platform::Error* error) {
        return stringWithObject(value, false, error);
    }

    // The facade's own trace (nothing recorded: empty).
    const std::vector<platform::Error>& errorTrace() const { return trace_; }

    std::uint32_t maxDepth() const { return jsonParser_.maxDepth(); }
    void setMaxDepth(std::uint32_t depth) {
        jsonParser_.setMaxDepth(depth);
        jsonWriter_.setMaxDepth(depth);
    }
    bool humanReadable() const { return jsonWriter_.humanReadable(); }
    void setHumanReadable(bool on) { jsonWriter_.setHumanReadable(on); }
    bool sortKeys() const { return jsonWriter_.sortKeys(); }
    void setSortKeys(bool on) { jsonWriter_.setSortKeys(on); }

private:
    void takeTrace(const sdk::JsonBase& from, platform::Error* error);

    KSOSDKLXJSONParser jsonParser_;
    KSOSDKLXJSONWriter jsonWriter_;
    std::vector<platform::Error> trace_;
};
