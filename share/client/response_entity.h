#pragma once
// The result record every completion callback of the share-service client receives: response code (200 success,
// the table in share_keys.h), response type (the request's action number, 5 for platform shares, 9 for sign-in),
// the screen type, a message, the reply's data and the network error.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "share/client/share_keys.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class RAVazivuResponseEntity {
public:
    int responseCode() const { return responseCode_; }
    void setResponseCode(int code) { responseCode_ = code; }
    int responseType() const { return responseType_; }
    void setResponseType(int type) { responseType_ = type; }
    int viewControllerType() const { return viewControllerType_; }
    void setViewControllerType(int type) { viewControllerType_ = type; }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    // The data (empty when none). hasData tells an empty dictionary from none: a reply whose "data" is {} has data.
    const platform::Dictionary& data() const { return data_; }
    bool hasData() const { return hasData_; }
    void setData(platform::Dictionary data) {
        data_ = std::move(data);
        hasData_ = true;
    }
    void clearData() {
        data_.clear();
        hasData_ = false;
    }
    const std::optional<platform::Error>& error() const { return error_; }
    void setError(std::optional<platform::Error> error) { error_ = std::move(error); }
    // The HTTP status of the service's reply to the request; none when no reply came back at all (no connection,
    // host not found, a time-out or a cancel before any status). Set by the request jobs; not in the description.
    const std::optional<int>& httpStatus() const { return httpStatus_; }
    void setHttpStatus(std::optional<int> status) { httpStatus_ = status; }

    // The fields that are set (non-zero, non-empty), under "responseCode", "data", "message", "responseType",
    // "viewControllerType" and "error", as one dictionary; `description` is its text.
    platform::Dictionary descriptionDictionary() const;
    std::string description() const;

private:
    int responseCode_ = 0;
    int responseType_ = 0;
    int viewControllerType_ = 0;
    std::string message_;
    platform::Dictionary data_;
    bool hasData_ = false;
    std::optional<platform::Error> error_;
    std::optional<int> httpStatus_;
};
using RAVazivuResponseEntityPtr = std::shared_ptr<RAVazivuResponseEntity>;

using RAVazivuCompletion = std::function<void(const RAVazivuResponseEntity&)>;
