#pragma once
// The reply parser: feeds the client's stores from the replies that carry data it keeps (bar information, action 3;
// the user's accounts, 10; a platform's friends, 12) and turns every reply envelope into the response record.
//
// Only a reply that parsed to a dictionary with "st" 200 and a "data" payload feeds the stores, and each payload's
// whole shape is checked before any store changes, so an error reply, a bare status without data, garbage or a
// payload of the wrong shape changes nothing. Counts beyond `int`'s range are a wrong shape too. Main thread.

#include "platform/core/value.h"
#include "share/client/job.h"
#include "share/client/response_entity.h"

#include <optional>

class ZAZEntityFactory {
public:
    static ZAZEntityFactory& sharedInstance();

    int config() const { return factoryConfig_; }
    void setConfig(int action) { factoryConfig_ = action; }

    // Feeds the stores for the action in config() from the envelope's payload "data" (none: nothing changes).
    void saveObjects(const std::optional<platform::Value>& envelope, const RAVazivuJobParams& params);
    // The response record of the envelope (code "st", message "msg", data "data", type config()); it becomes the
    // current data manager's response entity.
    RAVazivuResponseEntityPtr makeResponse(const std::optional<platform::Value>& envelope);

    // Each answers false, changing nothing, when the payload has the wrong shape.
    bool makeSocialBarDataFromDictionary(const platform::Value& payload);
    bool makeAccountDicFromDictionry(const platform::Value& payload);
    bool makeFriendDicFromDictioanry(const platform::Value& payload, const std::string& platformKey);

private:
    ZAZEntityFactory() = default;
    int factoryConfig_ = 0;
};

// Whether an envelope may feed the stores: a dictionary whose "st" is 200.
bool isSuccessEnvelope(const std::optional<platform::Value>& envelope);
