#pragma once
// Constants the analytics reporter shares with its callers.

// The three letters in front of the JY app id that make the reporter's application key ("JYC" + app id). The
// JY-connect data report builds its key with the same constant.
inline constexpr const char* kTAL4JCAppKeyPrefix = "JYC";

// The reporter's version, sent in every session start ("sv") and kept in the environment.
inline constexpr const char* kTAL4JCSdkVersion = "0.5.5";

// The collector's endpoint (for `avatar --endpoint analyticsCollector=URL`; its bundle setting and built-in address:
// platform/foundation/endpoints.h) and the path every upload goes to.
inline constexpr const char* kTAL4JCCollectorEndpoint = "analyticsCollector";
inline constexpr const char* kTAL4JCCollectorPath = "/jyconnectutil/sdk";
