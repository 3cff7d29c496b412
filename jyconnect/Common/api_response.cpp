/*
 * Turns call results into archive bytes and back, and translates server codes and URL loading
 * errors into one small set of SDK codes with Chinese messages. Archiving goes through a private
 * wrapper that gives the plain record the archiver's interface; reading back first registers that
 * wrapper under its class name. The error functions meet in openSDKErrorWithCode(), which builds a
 * "ret"/"msg" dictionary, and the functions that fill a record read those two entries out again.
 * No state is kept here apart from the one-time registration.
 */
#include "jyconnect/Common/api_response.h"

#include "platform/core/checked.h"
#include "platform/net/url_error.h"
#include "platform/plist/keyed_archive.h"

namespace {

// Holds the record by value, so archiving works on a copy and the struct itself stays free of
// archive code.
class APIResponseCodable : public platform::Codable {
public:
    APIResponse record;

    std::string className() const override { return "APIResponse"; }
    void encode(platform::KeyedArchiver& a) const override {
        a.encodeInt("detailRetCode", record.detailRetCode);
        a.encodeInt("retCode", record.retCode);
        a.encodeInt("seq", record.seq);
        // An unset optional writes no key at all, so decode() leaves the member unset. An empty
        // string is still written, which keeps the two cases apart.
        if (record.errorMsg) a.encodeString("errorMsg", *record.errorMsg);
        if (record.jsonResponse) a.encodeValue("jsonResponse", platform::Value(*record.jsonResponse));
        if (record.message) a.encodeString("message", *record.message);
    }
    static std::shared_ptr<APIResponseCodable> decode(platform::KeyedUnarchiver& u) {
        auto out = std::make_shared<APIResponseCodable>();
        auto& r = out->record;
        // Codes beyond int (the archive comes from another app) stop at its ends: cut to 32 bits, 2^32 would read
        // as 0, a success.
        r.detailRetCode = platform::clampToInt(u.decodeInt("detailRetCode").value_or(0));
        r.retCode = platform::clampToInt(u.decodeInt("retCode").value_or(0));
        r.seq = platform::clampToInt(u.decodeInt("seq").value_or(0));
        r.errorMsg = u.decodeString("errorMsg");
        // A "jsonResponse" of another type is dropped; the rest of the record is still read.
        if (auto json = u.decodeValue("jsonResponse"); json && json->isDictionary()) {
            r.jsonResponse = *json->dictionaryIf();
        }
        r.message = u.decodeString("message");
        return out;
    }
};

void registerOnce() {
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together; later calls pass over it.
    static const bool done = [] {
        platform::registerArchiveClass<APIResponseCodable>("APIResponse");
        return true;
    }();
    (void)done;
}

}  // namespace

platform::Result<platform::Bytes> archiveAPIResponse(const APIResponse& response) {
    auto codable = std::make_shared<APIResponseCodable>();
    codable->record = response;
    codable->record.userData = nullptr;
    return platform::archive(std::shared_ptr<const platform::Codable>(codable));
}

APIResponsePtr unarchiveAPIResponse(std::string_view bytes) {
    // Registration comes first because the class name in the bytes has to lead to the decoder
    // above.
    registerOnce();
    auto codable = platform::unarchiveObject<APIResponseCodable>(bytes);
    if (!codable) return nullptr;
    return std::make_shared<APIResponse>(codable->record);
}

std::optional<std::string> KSOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(int code) {
    switch (code) {
        case -2: return "不支持的接口";
        case 0: return "操作成功";
        case 1: return "未知错误";
        case 2: return "用户取消";
        case 3: return "请重新登录";
        case 4: return "应用没有操作权限";
        case 5: return "网络异常或没有网络";
        case 6: return "URL格式或协议错误";
        case 7: return "解析数据出错";
        case 8: return "传入参数有误";
        case 9: return "连接超时";
        case 10: return "安全问题";
        case 11: return "文件读写错误";
        case 12: return "服务器端错误";
        case 13: return "页面错误";
        case 0x10000: return "设置头像图片过大, 需要小于(3264 * 2448)";
        default: return std::nullopt;
    }
}

platform::Dictionary KSOpenSDKErrorUtil::openSDKErrorWithCode(int code, const std::optional<platform::Value>& extra) {
    auto message = openSDKErrorMsgForErrorCode(code);
    // Code and text are replaced together, so "ret" and "msg" stay a pair: -1 has no message and
    // comes out as 1 with "未知错误".
    if (!message) {
        code = 1;
        message = openSDKErrorMsgForErrorCode(1);
    }
    platform::Dictionary d;
    d.set("ret", code);
    d.set("msg", *message);
    if (extra) d.set("KSOpenSDKErrorExtraInfoKey", *extra);
    return d;
}

// Codes outside the list count as bad parameters: 100030 gives 3, 100031 gives 4, and 100016 falls
// through to 8.
int KSOpenSDKErrorUtil::serverCodeToSDKCode(std::int64_t serverCode) {
    if (serverCode == 0) return 0;
    switch (serverCode) {
        case 100014: case 100015: case 100023: case 100024: case 100025: case 100026: case 100027: case 100030:
            return 3;
        case 100031: return 4;
        default: return 8;
    }
}

platform::Dictionary KSOpenSDKErrorUtil::openSDKErrorWithCommonServerCode(std::int64_t serverCode,
                                                                          const std::optional<platform::Value>& extra) {
    return openSDKErrorWithCode(serverCodeToSDKCode(serverCode), extra);
}

// The ranges do not overlap, so the order of the tests does not affect the result; a new range has
// to keep that or be placed with care. For example, -1005 lies in -1006..-1003 and gives 5, -1001
// gives 9, and -999 matches nothing and gives 1.
int KSOpenSDKErrorUtil::filterURLErrorCode(int c) {
    if ((c >= -3007 && c <= -3000) || (c >= -1103 && c <= -1100) || c == -1021 || c == -1008) return 11;
    if (c == -2000 || (c >= -1206 && c <= -1200) || c == -1013 || c == -1012) return 10;
    if ((c >= -1020 && c <= -1018) || c == -1009 || (c >= -1006 && c <= -1003)) return 5;
    if (c >= -1017 && c <= -1015) return 7;
    if (c == -1014 || c == -1011 || c == -1010 || c == -1007) return 12;
    if (c == -1002 || c == -1000) return 6;
    if (c == -1001) return 9;
    return 1;
}

platform::Dictionary KSOpenSDKErrorUtil::openSDKErrorFromOSError(const platform::Error& error) {
    platform::Dictionary info;
    info.set("NSLocalizedDescription", error.message);
    // The table applies to numbers of the URL loading's domain alone: -1001 gives 9 there, but 1
    // when it comes from another domain.
    const bool urlError = error.domain == platform::kURLErrorDomain;
    return openSDKErrorWithCode(urlError ? filterURLErrorCode(platform::clampToInt(error.code)) : 1,
                                platform::Value(info));
}

// Works in place, and leaves earlier codes alone when "ret" is missing or not a number. A "ret" of
// 100014 sets detailRetCode 3 and "请重新登录"; a "ret" of 0 sets a text too, "操作成功".
void KSOpenSDKErrorUtil::apiResponseConvert(APIResponse* response) {
    if (!response || !response->jsonResponse) return;
    const auto* ret = response->jsonResponse->find("ret");
    if (!ret || !ret->isNumber()) return;
    const auto error = openSDKErrorWithCommonServerCode(ret->toInt64(), std::nullopt);
    response->detailRetCode = platform::clampToInt(error.get("ret").toInt64());
    response->errorMsg = error.get("msg").toString();
}

APIResponsePtr KSOpenSDKErrorUtil::apiResponse(const platform::Value& errorDictionary) {
    const auto* d = errorDictionary.dictionaryIf();
    if (!d) return nullptr;
    auto response = std::make_shared<APIResponse>();
    const auto& ret = d->get("ret");
    // A dictionary without a numeric "ret" still gives a record, as the unknown error; null is
    // returned just for a value that is no dictionary.
    if (ret.isNumber()) {
        response->detailRetCode = platform::clampToInt(ret.toInt64());
        response->errorMsg = d->get("msg").stringIf() ? std::optional(d->get("msg").toString()) : std::nullopt;
    } else {
        response->detailRetCode = 1;
        response->errorMsg = "未知错误";
    }
    return response;
}

// Going through the dictionary applies its fallback: code 99 has no message, so the record carries
// detailRetCode 1.
APIResponsePtr KSOpenSDKErrorUtil::apiResponseFromErrorCode(int code) {
    return apiResponse(platform::Value(openSDKErrorWithCode(code, std::nullopt)));
}
