#pragma once
// The result record of every JY-connect call (APIResponse), with its keyed-archive form, and the SDK's detailed error
// codes with their messages and mappings (KSOpenSDKErrorUtil).

#include "jyconnect/Common/kestrel_params.h"

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <memory>
#include <optional>
#include <string>

struct APIResponse {
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    // detailRetCode of a head picture with more pixels than allowed.
    static constexpr int kPictureTooLarge = 0x10000;

    // 0: the call produced a non-empty reply dictionary; 1: failure.
    int retCode = kSuccess;
    // The detailed SDK error code (KSOpenSDKErrorUtil); 0 unless a mapping or a caller sets it.
    int detailRetCode = 0;
    int seq = 0;
    std::optional<std::string> errorMsg;
    // The parsed reply; set only when retCode is 0.
    std::optional<platform::Dictionary> jsonResponse;
    // The whole reply body as text (UTF-8, else GB18030).
    std::optional<std::string> message;
    // The caller's value, carried through unchanged (never archived).
    KestrelUserData userData;
};
using APIResponsePtr = std::shared_ptr<APIResponse>;

// The keyed archive of a record ("detailRetCode", "retCode", "seq" as integers; "errorMsg", "jsonResponse",
// "message" as objects; class "APIResponse"). userData is neither written nor read.
platform::Result<platform::Bytes> archiveAPIResponse(const APIResponse& response);
// Nothing when the bytes are not an archived APIResponse; missing keys read as 0 or nothing.
APIResponsePtr unarchiveAPIResponse(std::string_view bytes);

class KSOpenSDKErrorUtil {
public:
    // {"ret": code, "msg": message[, "KSOpenSDKErrorExtraInfoKey": extra]}; a code without message becomes 1.
    static platform::Dictionary openSDKErrorWithCode(int code, const std::optional<platform::Value>& extraInfo);
    static platform::Dictionary openSDKErrorWithCommonServerCode(std::int64_t serverCode,
                                                                 const std::optional<platform::Value>& extraInfo);
    // The code of filterURLErrorCode() for an error of the URL loading's domain, else 1; the error's text as extra.
    static platform::Dictionary openSDKErrorFromOSError(const platform::Error& error);
    static std::optional<std::string> openSDKErrorMsgForErrorCode(int code);
    static int filterURLErrorCode(int urlErrorCode);
    static int serverCodeToSDKCode(std::int64_t serverCode);
    // detailRetCode and errorMsg from the reply's numeric "ret"; retCode is not changed.
    static void apiResponseConvert(APIResponse* response);
    static APIResponsePtr apiResponse(const platform::Value& errorDictionary);
    static APIResponsePtr apiResponseFromErrorCode(int code);
};
