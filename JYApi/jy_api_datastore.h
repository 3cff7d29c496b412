#pragma once
// The JY registration record and the named pasteboards shared with the JY app.
//
//   "com.kestrel.mjy.api.registerAppPlugin"  array   one JYPluginMetadata per registered app
//   "com.kestrel.mjy.api.aditems"            array   JYApiAdItem records
//   "com.kestrel.mjy.api.apiMessage"         object  one archived JYApiMessage
//   "com.kestrel.mjy.api.apiLargeData"       object  the large-data dictionary of a share (on the general pasteboard,
//                                                    same type, when the JY app opens "mjyopensdkapiV2://")
//
// Every JY pasteboard is a persistent named pasteboard, created when missing and made persistent on every access,
// holding one item whose type equals the pasteboard's name; the item is a keyed archive. Array pasteboards hold a
// JYDataArray: key "array", a list of the keyed archives of the elements ("NSNull" for one that cannot be archived).
//
// JYApiDatastore keeps the scheme, app id, open id and app name of this process (lost when it ends); JYApi offers the
// class operations of JY messaging built on it. Main thread only.

#include "JYApi/jy_api_object.h"

#include "platform/core/value.h"
#include "platform/plist/keyed_archive.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Pasteboard;
}

inline constexpr const char* kJYRegisterPluginPasteboard = "com.kestrel.mjy.api.registerAppPlugin";
inline constexpr const char* kJYAdItemsPasteboard = "com.kestrel.mjy.api.aditems";
inline constexpr const char* kJYApiMessagePasteboard = "com.kestrel.mjy.api.apiMessage";

// A list kept as the archives of its elements; an entry is nothing where an element could not be archived.
class JYDataArray : public platform::Codable {
public:
    using Entry = std::optional<platform::Bytes>;

    static std::shared_ptr<JYDataArray> arrayWithObjectArray(std::vector<Entry> entries);
    const std::vector<Entry>& objectArray() const { return entries_; }
    std::size_t count() const { return entries_.size(); }
    void addObject(Entry entry) { entries_.push_back(std::move(entry)); }
    // NO for an index outside the list or a missing entry.
    bool replaceObjectAtIndex(std::size_t index, Entry entry);
    bool removeObjectAtIndex(std::size_t index);
    void removeAllObjects() { entries_.clear(); }

    std::string className() const override { return "JYDataArray"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<JYDataArray> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::vector<Entry> entries_;
};

// The registration record of an app at the JY app.
class JYPluginMetadata : public platform::Codable {
public:
    std::int32_t ApiVersion = 1;
    std::string scheme;
    std::string displayName;
    std::string bundleIdentifier;
    std::string version;
    // Icon file name -> the icon file's bytes.
    std::map<std::string, platform::Bytes> iconFiles;

    // The text form for logs.
    std::string description() const;

    std::string className() const override { return "JYPluginMetadata"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    // The five object fields are read only when "ApiVersion" is above 0.
    static std::shared_ptr<JYPluginMetadata> decode(platform::KeyedUnarchiver& unarchiver);
};

// Registers JYDataArray and JYPluginMetadata with the keyed unarchiver (idempotent).
void registerJYDatastoreArchiveClasses();

// A handle on one named pasteboard of the exchange.
class JYPasteboard {
public:
    explicit JYPasteboard(std::string name) : name_(std::move(name)) {}
    virtual ~JYPasteboard() = default;
    const std::string& name() const { return name_; }
    // Removes the item of its type from its named pasteboard and from the general pasteboard.
    void clear() const;

protected:
    // The named pasteboard, created when missing and made persistent; nullptr when it cannot be had.
    std::shared_ptr<platform::Pasteboard> board() const;
    std::optional<platform::Bytes> read(bool general) const;
    bool write(const std::optional<platform::Bytes>& data, bool general) const;

private:
    std::string name_;
};

class JYObjectPasteboard : public JYPasteboard {
public:
    using JYPasteboard::JYPasteboard;
    // Stores the archive (nothing stores no data). NO when the pasteboard cannot be had.
    bool setObject(const std::optional<platform::Bytes>& archive) const { return write(archive, false); }
    bool setObjectByGeneralPastboard(const std::optional<platform::Bytes>& archive) const { return write(archive, true); }
    std::optional<platform::Bytes> object() const { return read(false); }
    std::optional<platform::Bytes> objectFromGeneralPastboard() const { return read(true); }
};

class JYArrayPasteboard : public JYPasteboard {
public:
    using JYPasteboard::JYPasteboard;
    // Each change reads the whole list, changes it and writes it back; NO when the pasteboard cannot be had.
    bool addObject(const JYDataArray::Entry& archive) const;
    bool removeObjectAtIndex(std::size_t index) const;
    bool replaceObjectAtIndex(std::size_t index, const JYDataArray::Entry& archive) const;
    // The element archives; nothing when there is no data or it is no JYDataArray.
    std::optional<std::vector<JYDataArray::Entry>> objectArray() const;
    bool setObjectArray(const std::vector<JYDataArray::Entry>& entries) const;
};

class JYPasteboardMgr {
public:
    static JYPasteboardMgr& instance();
    // nullptr for an empty name, or when the name is in use by the other kind.
    std::shared_ptr<JYObjectPasteboard> getObjectPasteboardByName(const std::string& name);
    std::shared_ptr<JYArrayPasteboard> getArrayPasteboardByName(const std::string& name);

private:
    std::map<std::string, std::shared_ptr<JYPasteboard>> boards_;
};

class JYApiDatastore {
public:
    static JYApiDatastore& instance();

    const std::string& scheme() const { return scheme_; }
    void setScheme(std::string scheme) { scheme_ = std::move(scheme); }
    const std::string& appId() const { return appId_; }
    void setAppId(std::string appId) { appId_ = std::move(appId); }
    const std::string& openId() const { return openId_; }
    void setOpenId(std::string openId) { openId_ = std::move(openId); }
    const std::string& appName() const { return appName_; }
    void setAppName(std::string appName) { appName_ = std::move(appName); }

    // The record replaces the first one with its bundle identifier, or is appended. 0, or -1.
    int registerWithMetadata(const std::shared_ptr<JYPluginMetadata>& metadata);
    std::vector<std::shared_ptr<JYPluginMetadata>> registeredPlugins() const;

    int setAdItemArray(const std::optional<std::vector<JYApiAdItem>>& items);
    std::vector<std::shared_ptr<JYApiAdItem>> getAdItemArray() const;

    int setApiMessage(const std::shared_ptr<JYApiMessage>& message);
    std::shared_ptr<JYApiMessage> getApiMessage() const;
    void clearApiMessage();

    // Nothing clears; else the archive goes to the named pasteboard, or to the general pasteboard when the JY app
    // opens "mjyopensdkapiV2://". 0, or -1.
    int setApiLargeData(const std::optional<platform::Dictionary>& data);
    std::optional<platform::Dictionary> getApiLargeData() const;
    std::optional<platform::Dictionary> getApiLargeDataByGeneralPastboard() const;
    void clearApiLargeData();
    static bool isJYSupportApiGeneralPastboard();

private:
    std::string scheme_;
    std::string appId_;
    std::string openId_;
    std::string appName_;
};

namespace platform {
class Bundle;
}

// The class operations of JY messaging.
struct JYApi {
    static void registerJYConnectAppId(const std::string& appId);
    static void registerJYConnectOpenId(const std::string& openId);
    // Registers the app with JY under the identifier (its mobile-JY app id): the record with the bundle's identity,
    // version, display name and at most two icons goes to the registration pasteboard; the identifier becomes the
    // datastore's scheme. NO when the record cannot be written.
    static bool registerPluginWithId(const std::string& identifier);
    // The record registerPluginWithId writes for the main bundle, here of any bundle: identity, version and display
    // name (localized first), and at most two icons of the first icon list the bundle names (localized first;
    // names without a "." and empty files are skipped), else its "icon.png".
    static std::shared_ptr<JYPluginMetadata> pluginMetadataOfBundle(const platform::Bundle& bundle,
                                                                    const std::string& identifier);
    static std::vector<std::shared_ptr<JYApiAdItem>> getAdItemArray();

    static bool isJYInstalled();             // "mjy://"
    static bool isJYSupportApi();            // "mjyapi://"
    static bool isJYSupportApiForWallet();   // "mjyapiwallet://"
    static bool isJYSupportApiForWPA();      // "mjywpa://"
    // The JY app's page in the app store (endpoint "jyInstallPage").
    static std::string getJYInstallURL();
    // Opens "mjy://sourceScheme=<scheme>"; YES when it was opened.
    static bool openJYApp();
    // YES when the system can open the dictionary's "url" text.
    static bool appCanOpenURL(const platform::Dictionary& dictionary);
    // Takes a message for JY and sends nothing: answers to JY's requests have no road back here. Always 0.
    static int sendMessage(const std::shared_ptr<JYApiMessage>& message);
    // The message of a URL that JY or its share page opened in the application (JYApi/jy_api_incoming.h), or
    // nullptr.
    static std::shared_ptr<JYApiMessage> handleOpenURL(const std::string& url);
};
