#pragma once
// What the shell asks of the preview server object's watching half. The file watcher
// implements it; `UnbuiltFileWatcherPort` stands in and does nothing.
namespace vantrel {

class Config;

class FileWatcherPort {
public:
    virtual ~FileWatcherPort() = default;
    virtual void setupEventListener(const Config& config) = 0;
    virtual void stopWatching() = 0;
};

class UnbuiltFileWatcherPort final : public FileWatcherPort {
public:
    void setupEventListener(const Config& config) override;
    void stopWatching() override;
};

}  // namespace vantrel
