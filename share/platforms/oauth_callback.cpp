/*
 * Turns the query of a sign-in callback into a stored account. The pairs come either straight from
 * the query or from its decrypted "ud_get" part; they are then written into the user manager's
 * account table under the platform's key. The screen's load decision runs both steps in that order
 * and ends the sign-in only when something was stored.
 */
#include "share/platforms/oauth_callback.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/runloop/clock.h"
#include "platform/core/format.h"
#include "share/client/client_log.h"
#include "share/client/ravazivu_cryptor.h"
#include "share/client/user_manager.h"

#include <cmath>

// Splits at each '&', then at the first '=', so "a=1&t=x=y&z" gives a -> "1" and t -> "x=y". A
// piece without '=' is dropped, a repeated name keeps its last value, and percent escapes stay as
// they are.
platform::Dictionary ZAZOauthViewController::parseUrl(std::string_view text) {
    platform::Dictionary pairs;
    while (!text.empty()) {
        std::size_t amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        if (std::size_t eq = piece.find('='); eq != std::string_view::npos) {
            pairs[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return pairs;
}

platform::Dictionary ZAZOauthViewController::callbackPairs(std::string_view query) {
    constexpr std::string_view kMarker = "ud_get=";
    std::size_t at = query.find(kMarker);
    // Everything after the marker is taken as cipher text, so plain pairs cannot follow it. A
    // failed decryption gives no pairs, which the caller sees as a missing user id.
    if (at == std::string_view::npos) return parseUrl(query);
    auto plain = RAVazivuCryptor::sharedInstance()->AES128Decrypt(query.substr(at + kMarker.size()));
    if (!plain) return {};
    // The cipher's zero fill is no part of the last value.
    while (!plain->empty() && plain->back() == '\0') plain->pop_back();
    return parseUrl(*plain);
}

bool ZAZOauthViewController::saveOauthInfoObjects(const std::string& platformKey, const platform::Dictionary& pairs) {
    const platform::Value& uid = pairs.get("uid");
    if (!uid.stringIf()) {
        platform::logEvent("share", "sign-in callback for " + platformKey + " without a user id: nothing stored");
        return false;
    }
    auto& users = ZAZUserManager::shareInstance();
    RAVazivuAccountMap accounts = users.snsAccountDictionary();
    auto& account = accounts[platformKey];
    if (!account) account = RAVazivuAccountEntity::initWithPlatformName(platformKey);
    const platform::Value& token = pairs.get("access_key");
    account->accessToken = token.stringIf() ? std::optional<std::string>(*token.stringIf()) : std::nullopt;
    account->usid = *uid.stringIf();
    // Cleared first, so that a callback without "expires_in" does not keep the previous sign-in's
    // date.
    account->expirationDate.reset();
    if (const std::string* expires = pairs.get("expires_in").stringIf()) {
        // "expires_in" counts seconds from now: at 1000.7 a value of "3600" gives 4600.
        double seconds = std::trunc(platform::Date{platform::Clock::current()}.unix()) + platform::longLongValue(*expires);
        account->expirationDate = platform::Date::fromUnix(seconds);
        clientLog(platform::format("new snsAccount expiration is %.0f", seconds));
    }
    users.setSnsAccountDictionary(std::move(accounts));
    // The friend lists belonged to the account that was signed in before.
    users.friendsDictionary().erase(platformKey);
    users.atFriendsDictionary().erase(platformKey);
    platform::logEvent("share", "sign-in callback stored the " + platformKey + " account");
    return true;
}
