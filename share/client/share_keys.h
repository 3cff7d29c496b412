#pragma once
// The names every part of the share-service client agrees on: the platform keys (each a named constant), the share
// types the platform registry gives the built-in platforms, the response codes and the identifier of the shared
// social data.

#include <string_view>

// Platform keys.
inline constexpr std::string_view RZShareToSina = "sina";
inline constexpr std::string_view RZShareToKestrel = "kestrel";
inline constexpr std::string_view RZShareToRenren = "renren";
inline constexpr std::string_view RZShareToDouban = "douban";
inline constexpr std::string_view RZShareToPlaza = "plaza";
inline constexpr std::string_view RZShareToEmail = "email";
inline constexpr std::string_view RZShareToSms = "sms";
inline constexpr std::string_view RZShareToFacebook = "facebook";
inline constexpr std::string_view RZShareToTwitter = "twitter";
inline constexpr std::string_view RZShareToNatterSession = "ntsession";
inline constexpr std::string_view RZShareToNatterTimeline = "nttimeline";
inline constexpr std::string_view RZShareToNatterFavorite = "ntfavorite";
inline constexpr std::string_view RZShareToJY = "jy";
inline constexpr std::string_view RZShareToYXSession = "yixin";
inline constexpr std::string_view RZShareToYXTimeline = "yixin_circle";
inline constexpr std::string_view RZShareToLWSession = "laiwang";
inline constexpr std::string_view RZShareToLWTimeline = "laiwang_dynamic";
inline constexpr std::string_view RZShareToInstagram = "instagram";
inline constexpr std::string_view RZShareToTumblr = "tumblr";
inline constexpr std::string_view RZShareToWhatsapp = "whatsapp";
inline constexpr std::string_view RZShareToLine = "line";

// Share types of the registry's own web-sign-in platforms.
inline constexpr int RZShareToTypePlaza = 10;
inline constexpr int RZShareToTypeSina = 11;
inline constexpr int RZShareToTypeKestrl = 12;
inline constexpr int RZShareToTypeRenren = 13;
inline constexpr int RZShareToTypeDouban = 14;

// Identifier of the default social data.
inline constexpr const char* kRAVazivuDefaultIdentifier = "RAVazivuDefault";

// Response codes of the share service and the client.
inline constexpr int kRAVazivuResponseSuccess = 200;
inline constexpr int kRAVazivuResponseNetworkError = 5050;
inline constexpr int kRAVazivuResponseClientFailure = 5051;
inline constexpr int kRAVazivuResponseCancelled = 5052;
inline constexpr int kRAVazivuResponseNotSignedIn = 5053;
inline constexpr int kRAVazivuResponseNoUserId = 5020;
inline constexpr int kRAVazivuResponseRefused = 510;

// The message of every network failure.
inline constexpr const char* kRAVazivuNetworkErrorMessage = "network error, you can get details in error";
