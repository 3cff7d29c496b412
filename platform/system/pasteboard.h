#pragma once
// Pasteboards: the general pasteboard (the clipboard every app shares) and named pasteboards that apps use to hand
// data to each other.
//
// A pasteboard holds a list of items; an item maps pasteboard types (texts such as "public.jpeg" or an app's own
// type names) to bytes. Writing data for a type replaces everything the pasteboard held with one item; setItems
// replaces everything with the given list. Every write that changes the contents raises the change count by one; a
// write of the very items the pasteboard already holds writes nothing and leaves the count as it was.
//
// Where pasteboards live:
// - The general pasteboard and every persistent named pasteboard are files in the store folder shared by all
//   processes that stand for apps of the same device: one binary property list per pasteboard, written atomically.
//   Each access reads the file afresh, so a second process pointed at the same folder sees what this one wrote.
// - A named pasteboard that is not persistent lives in this process's memory only and vanishes when the process
//   ends (simulated apps run inside the process, so they see it).
// The store folder is chosen per process with setStoreFolder; until then it is the folder named by the environment
// variable AVATAR_PASTEBOARDS, or "avatar-pasteboards-<user id>" in the system's temporary folder. The folder is
// made for this user only (mode 0700); one that is a link, not a folder, another user's or writable by others is
// neither read (logged) nor written (StoreUnsafe), since anyone may create names in the temporary folder first.
//
// A Pasteboard object is a handle on a pasteboard by name. Once the pasteboard is removed (by this process or, for a
// persistent one, by another), reading through the handle finds nothing and writing is refused with an error.
//
// Writes are recorded in the event log (category "pasteboard"). Everything here is safe to use from any thread.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Errors of pasteboards have this domain and a PasteboardError code (file errors keep their own domain).
inline constexpr const char* kPasteboardErrorDomain = "Pasteboard";
enum class PasteboardError {
    Removed = 1,      // the pasteboard no longer exists
    InvalidItem = 2,  // an item value that is neither bytes nor text, or an empty type
    StoreUnsafe = 3,  // the store folder is a link, not a folder, another user's, or writable by others
    ReadOnly = 4,     // this process only reads the store (setStoreReadOnly)
};

// The name of the general pasteboard (what name() answers and what apps put in URLs to point at it).
inline constexpr const char* kGeneralPasteboardName = "general";
// The type under which setString stores text (UTF-8 bytes) and string() reads it.
inline constexpr const char* kPasteboardTypeUtf8PlainText = "public.utf8-plain-text";

class Pasteboard {
public:
    // ---- the store ----
    // Makes `folder` the store of this process (created when first written). Changing it does not touch the
    // non-persistent pasteboards held in memory.
    static void setStoreFolder(const std::filesystem::path& folder);
    static std::filesystem::path storeFolder();
    // For a process that only looks at a store (avatar-tool's listings): nothing in it is written, removed or kept
    // aside, and what killed writers left is not cleared. A store file that cannot be used is logged and reads as an
    // existing, empty pasteboard; writes and removals of persistent pasteboards fail (ReadOnly).
    static void setStoreReadOnly(bool readOnly);
    // Forgets the non-persistent pasteboards of this process and the store folder choice (tests use it).
    static void resetForTesting();

    // ---- finding pasteboards ----
    // The general pasteboard; it always exists and is always persistent.
    static std::shared_ptr<Pasteboard> general();
    // The named pasteboard; when it does not exist, a new empty non-persistent one when `create` is true, else
    // nullptr. An empty name gives nullptr. The general pasteboard's name gives the general pasteboard.
    static std::shared_ptr<Pasteboard> withName(const std::string& name, bool create);
    // Whether each named pasteboard exists now, as withName(name, false) would find it, looking at the store once
    // (for callers that look for many names of which most do not exist).
    static std::vector<bool> exist(const std::vector<std::string>& names);
    // A new empty non-persistent pasteboard with a name the system chooses, unique across processes.
    static std::shared_ptr<Pasteboard> withUniqueName();
    // Removes the named pasteboard and its contents; nothing happens when it does not exist. The general pasteboard
    // cannot be removed.
    static void remove(const std::string& name);

    const std::string& name() const { return name_; }
    bool isGeneral() const { return name_ == kGeneralPasteboardName; }
    // False once the pasteboard has been removed.
    bool exists() const;

    // ---- persistence ----
    bool isPersistent() const;
    // Moves the pasteboard, with its contents, between memory and the store. The general pasteboard stays
    // persistent whatever is asked.
    Status setPersistent(bool persistent);

    // ---- reading ----
    // Number of writes that changed the contents since the pasteboard was made (0 for a new one).
    std::int64_t changeCount() const;
    std::size_t numberOfItems() const;
    // Every item, as a dictionary from type to bytes.
    std::vector<Dictionary> items() const;
    // The types of the first item, in the order they were written.
    std::vector<std::string> pasteboardTypes() const;
    // The bytes of `type` in the first item that has it, or nothing.
    std::optional<Bytes> dataForPasteboardType(const std::string& type) const;
    // The text stored with setString (the UTF-8 plain-text type), or nothing.
    std::optional<std::string> string() const;

    // ---- writing ----
    // Replaces the contents with one item holding `data` under `type`.
    Status setData(const Bytes& data, const std::string& type);
    // Replaces the contents with one item holding the text under the UTF-8 plain-text type.
    Status setString(const std::string& text);
    // Replaces the contents with `items` (an empty list empties the pasteboard). Values must be bytes or text (text
    // is stored as its UTF-8 bytes); anything else, or an empty type, is an InvalidItem error and changes nothing.
    Status setItems(const std::vector<Dictionary>& items);

    // Use the finders above; public only for std::make_shared.
    explicit Pasteboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

}  // namespace platform
