#include "jyconnect/jsUpdate/json_value.h"

#include "sdk_common/json_codec.h"

namespace jsupdate {

std::optional<platform::Value> parseJson(std::string_view text) {
    // The client libraries' one codec, under the JY-connect client's error domain.
    sdk::JsonParser parser("org.tollenvik.JSON.ErrorDomain");
    return parser.fragmentWithString(text);
}

}  // namespace jsupdate
