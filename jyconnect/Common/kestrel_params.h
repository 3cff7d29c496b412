#pragma once
// The one parameter map of the JY-connect client: request parameters, request dictionaries and the script bridge's
// user dictionary. Keys keep their insertion order (setting an existing key replaces its value in place); a value is
// a platform::Value, an image, or a caller's user-data handle (compared by identity).

#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// A caller's value carried through a call unchanged; calls compare it by identity.
using KestrelUserData = std::shared_ptr<const platform::Value>;

using KestrelParam = std::variant<platform::Value, platform::ImagePtr, KestrelUserData>;

class KestrelParams {
public:
    using Entry = std::pair<std::string, KestrelParam>;

    KestrelParams() = default;
    KestrelParams(std::initializer_list<std::pair<std::string, platform::Value>> entries) {
        for (const auto& [k, v] : entries) set(k, v);
    }
    explicit KestrelParams(const platform::Dictionary& dictionary) {
        for (const auto& [k, v] : dictionary) set(k, v);
    }

    void set(const std::string& key, KestrelParam value) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(key, std::move(value));
    }
    bool remove(std::string_view key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }
    const KestrelParam* find(std::string_view key) const {
        for (const auto& entry : entries_) {
            if (entry.first == key) return &entry.second;
        }
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The plain value under the key, or nullptr (also for images and user data).
    const platform::Value* value(std::string_view key) const {
        const auto* p = find(key);
        return p ? std::get_if<platform::Value>(p) : nullptr;
    }
    // The string under the key, or nullptr.
    const std::string* string(std::string_view key) const {
        const auto* v = value(key);
        return v ? v->stringIf() : nullptr;
    }
    platform::ImagePtr image(std::string_view key) const {
        const auto* p = find(key);
        const auto* i = p ? std::get_if<platform::ImagePtr>(p) : nullptr;
        return i ? *i : nullptr;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& e : entries_) out.push_back(e.first);
        return out;
    }
    // The plain values as a dictionary (images and user data left out).
    platform::Dictionary plainValues() const {
        platform::Dictionary d;
        for (const auto& [k, v] : entries_) {
            if (const auto* value = std::get_if<platform::Value>(&v)) d.set(k, *value);
        }
        return d;
    }

private:
    std::vector<Entry> entries_;
};
