#pragma once
// Share platforms: the descriptor of one share target (`RAVazivuSnsPlatform`), the registry of descriptors by
// platform key (`RAVazivuSnsPlatformManager`) and the share configuration that lists the platforms the share screens
// offer (`RAVazivuConfig`, `RAVazivuConfigInternal`).
//
// So far the registry holds the descriptors that the application registers at launch (the hand-off platforms); the
// share service's own platforms, the click and sign-in flows and the share screens come with the rest of the share
// client.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One share target.
class RAVazivuSnsPlatform {
public:
    explicit RAVazivuSnsPlatform(std::string platformName) : platformName_(std::move(platformName)) {}

    const std::string& platformName() const { return platformName_; }
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    int shareToType() const { return shareToType_; }
    void setShareToType(int type) { shareToType_ = type; }
    const std::string& bigImageName() const { return bigImageName_; }
    void setBigImageName(std::string name) { bigImageName_ = std::move(name); }

private:
    std::string platformName_;
    std::string displayName_;
    int shareToType_ = 0;
    std::string bigImageName_;
};

// The process-wide table of descriptors by platform key.
class RAVazivuSnsPlatformManager {
public:
    static RAVazivuSnsPlatformManager& sharedInstance();

    // Registers a descriptor; a key that is already registered keeps its first descriptor.
    void addPlatform(std::shared_ptr<RAVazivuSnsPlatform> platform);
    // The descriptor of the key, or nullptr.
    std::shared_ptr<RAVazivuSnsPlatform> platform(const std::string& key) const;
    // The configured platform list (RAVazivuConfigInternal::snsPlatformNames), flat.
    std::vector<std::string> allSnsValuesArray() const;
    // Forgets every registered descriptor (tests).
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<RAVazivuSnsPlatform>> platforms_;
};

// The settings of the platform side of the share client.
class RAVazivuConfigInternal {
public:
    static RAVazivuConfigInternal& shareInstance();

    // The platforms the share screens offer, in order.
    std::vector<std::string> snsPlatformNames() const;
    void setSnsPlatformNames(std::vector<std::string> names);
    // Back to the defaults (tests).
    void reset();

    static std::vector<std::string> defaultSnsPlatformNames();

private:
    RAVazivuConfigInternal();
    mutable std::mutex mutex_;
    std::vector<std::string> snsPlatformNames_;
};

// The application's door to the share configuration.
class RAVazivuConfig {
public:
    // Registers extra platform descriptors.
    static void addSocialSnsPlatform(const std::vector<std::shared_ptr<RAVazivuSnsPlatform>>& platforms);
    // Replaces the configured platform list.
    static void setSnsPlatformNames(std::vector<std::string> names);
};
