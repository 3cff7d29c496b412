#pragma once
// A small in-process keychain: items made of attributes and a data value, found by matching attributes, as the
// phone's keychain services keep keys. Items live as long as the process (nothing is written to disk). Safe to use
// from any thread.
//
// Attribute keys and the values the system uses are the constants below. A query matches an item when every
// attribute of the query equals the item's.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <optional>

namespace platform {

inline constexpr const char* kKeychainClass = "class";
inline constexpr const char* kKeychainClassKey = "keys";            // value of kKeychainClass for keys
inline constexpr const char* kKeychainKeyType = "type";
inline constexpr const char* kKeychainKeyTypeRSA = "42";            // value of kKeychainKeyType for RSA keys
inline constexpr const char* kKeychainKeyClass = "kcls";
inline constexpr const char* kKeychainKeyClassPublic = "0";         // value of kKeychainKeyClass for public keys
inline constexpr const char* kKeychainApplicationTag = "atag";      // bytes
inline constexpr const char* kKeychainAccessible = "pdmn";
inline constexpr const char* kKeychainAccessibleWhenUnlocked = "ak";

// Error domain of the keychain; the codes are the keychain services' own.
inline constexpr const char* kKeychainErrorDomain = "Keychain";
enum class KeychainError : std::int64_t {
    ItemNotFound = -25300,
    DuplicateItem = -25299,
    Param = -50,
};

class Keychain {
public:
    // Adds an item with the attributes and the data. DuplicateItem when an item already matches all of the
    // attributes; Param when there are no attributes.
    static Status add(const Dictionary& attributes, Bytes data);
    // The data of the first item (in the order added) that matches the query; ItemNotFound when none does.
    static Result<Bytes> copyData(const Dictionary& query);
    // Removes every item that matches the query; ItemNotFound when none did.
    static Status remove(const Dictionary& query);
    // Forgets every item (tests use it between cases).
    static void clear();
};

}  // namespace platform
