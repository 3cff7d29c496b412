#pragma once
// Errors carry a domain and a code, as the platform's error objects do, plus a readable message.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform {

// What a failed call found out about the item it was about, for the callers that judge that item by its failure (the
// file layer's readers: platform::isUnusableFile, platform::isMissingFile). Most errors find nothing about it: a
// failure of the system on the way (a folder of the path, the device, a refused permission, the process's own
// trouble) says nothing about the item.
enum class Finding : std::uint8_t {
    None,      // nothing was found out about the item
    Missing,   // its folder was reached, and nothing is at its name
    Unusable,  // what is at its name was looked at and can never be used as it (its kind, its size, its links, its bytes)
};

struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::string message;
    Finding finding = Finding::None;

    bool operator==(const Error&) const = default;
};

// Either a value or an Error.
template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(v_); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> v_;
};

// Success with nothing to return, or an Error.
class Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}
    static Status success() { return {}; }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

}  // namespace platform
