#pragma once
// AppCommunicate: the pasteboards that carry Natter messages between the application and the Natter app.
//
//   "natter_data"   before iOS 7: a binary property list of a dictionary from app id to wire dictionary
//   "natter_file"   before iOS 7: the raw file bytes of the last message (empty bytes when it had none)
//   general         from iOS 7 on: a binary property list of a dictionary holding only this app id, mapped to the
//                   wire dictionary, whose "fileData" carries the file bytes (a send replaces the user's clipboard)
// Every item is written and read under the pasteboard type "content". The named pasteboards are created when missing
// and made persistent, so they live in the shared pasteboard store where other processes see them. Emptying a
// pasteboard's content writes empty bytes under "content". Reading a message consumes it: the pasteboard it came
// from is emptied.
//
// A write answers NO when the pasteboard cannot be had or written, so a caller never announces a message that is not
// there. Before iOS 7 a send merges its entry into "natter_data" without emptying it first: the merged write replaces
// the content, and a failed encode or write leaves every other app's entry in place.

#include "natter/app_communicate_data.h"
#include "platform/core/value.h"
#include "platform/system/pasteboard.h"

#include <memory>
#include <optional>
#include <string>

class AppCommunicate {
public:
    static std::string getDataPasteboardName() { return "natter_data"; }
    static std::string getFilePasteboardName() { return "natter_file"; }
    // The named pasteboards, created when missing and made persistent; nullptr when they cannot be had.
    static std::shared_ptr<platform::Pasteboard> getDataPasteboard();
    static std::shared_ptr<platform::Pasteboard> getFilePasteboard();
    static std::shared_ptr<platform::Pasteboard> getDataPasteboardForiOS7Plus();

    // The dictionary on the data pasteboard (or the general one); when the content decodes, it is emptied.
    static std::optional<platform::Dictionary> propertyListForAllApp();
    static std::optional<platform::Dictionary> propertyListForAllAppForiOS7Plus();
    // The app id's entry of that dictionary (nothing for an absent app id or an entry that is no dictionary).
    static std::optional<platform::Dictionary> propertyListForAppID(const std::optional<std::string>& appId);
    static std::optional<platform::Dictionary> propertyListForAppIDForiOS7Plus(const std::optional<std::string>& appId);

    // Before iOS 7: the entry of the app id in the dictionary on "natter_data" is set (the others stay).
    static bool setPropertyList(const std::optional<platform::Dictionary>& entry, const std::optional<std::string>& appId);
    // From iOS 7 on: the general pasteboard gets a dictionary holding only this entry.
    static bool setPropertyListForiOS7Plus(const std::optional<platform::Dictionary>& entry,
                                           const std::optional<std::string>& appId);
    // Writes the bytes (empty bytes when absent) to "natter_file".
    static bool setFileData(const NTBytes& data, const std::optional<std::string>& appId);
    // Reads "natter_file" and empties it (the app id is not used).
    static NTBytes fileDataForAppID(const std::optional<std::string>& appId);

    // Outgoing: stores the record's wire dictionary (and its file data before iOS 7) for the app id.
    static bool setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& data,
                                      const std::optional<std::string>& appId);
    static bool setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& data,
                                                 const std::optional<std::string>& appId);
    // Incoming: the record of the app id from the pasteboards, consuming them; nullptr when there is no entry.
    static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppID(const std::optional<std::string>& appId);
    static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppIDForiOS7Plus(
        const std::optional<std::string>& appId);
};
