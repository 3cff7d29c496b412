#pragma once
// The URL loading's errors: domain "NSURLErrorDomain", the platform's codes and texts, and the URL that failed (the
// platform's "NSErrorFailingURLStringKey").

#include "platform/core/result.h"

#include <string>

namespace platform {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

inline constexpr int kURLErrorUnknown = -1;
inline constexpr int kURLErrorCancelled = -999;
inline constexpr int kURLErrorBadURL = -1000;
inline constexpr int kURLErrorTimedOut = -1001;
inline constexpr int kURLErrorUnsupportedURL = -1002;
inline constexpr int kURLErrorCannotFindHost = -1003;
inline constexpr int kURLErrorCannotConnectToHost = -1004;
inline constexpr int kURLErrorNetworkConnectionLost = -1005;
inline constexpr int kURLErrorHTTPTooManyRedirects = -1007;
inline constexpr int kURLErrorNotConnectedToInternet = -1009;
inline constexpr int kURLErrorBadServerResponse = -1011;
inline constexpr int kURLErrorCannotDecodeContentData = -1016;
inline constexpr int kURLErrorFileDoesNotExist = -1100;
inline constexpr int kURLErrorNoPermissionsToReadFile = -1102;
inline constexpr int kURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr int kURLErrorSecureConnectionFailed = -1200;
inline constexpr int kURLErrorServerCertificateUntrusted = -1202;
inline constexpr int kURLErrorCannotWriteToFile = -3003;

// A failed load: the error and the URL that failed.
struct URLLoadError {
    Error error;
    std::string failingURL;

    bool operator==(const URLLoadError&) const = default;
};

// The error of a code in "NSURLErrorDomain", with the platform's text for it.
URLLoadError makeURLError(int code, std::string failingURL);

}  // namespace platform
