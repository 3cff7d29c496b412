#pragma once
// The callback half of the share service's sign-in page (`ZAZOauthViewController`): the callback's query, taken raw,
// deciphered when it carries "ud_get=", parsed into pairs, and the account stored from them. The sign-in screen
// itself (the web view, its navigation and alerts) is not part of this client yet.

#include "platform/core/value.h"

#include <optional>
#include <string>
#include <string_view>

class ZAZOauthViewController {
public:
    // Pairs split at "&", then at the first "=" of each piece (so Base64 values keep their "="); a piece without "="
    // is dropped; an empty text gives no pairs. No percent-decoding.
    static platform::Dictionary parseUrl(std::string_view text);
    // The pairs of a callback query: the text after "ud_get=" deciphered with the share cryptor (the zero fill it
    // leaves at the end removed), else the query itself. A query that does not decipher gives no pairs.
    static platform::Dictionary callbackPairs(std::string_view query);
    // Stores the platform's account from the pairs: token "access_key", user id "uid", expiry now + "expires_in"
    // seconds (none without it). Pairs without "uid" change nothing: answers false.
    static bool saveOauthInfoObjects(const std::string& platformKey, const platform::Dictionary& pairs);
};
