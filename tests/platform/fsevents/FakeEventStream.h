#pragma once
// Test double of the event stream: records its set-up and delivers injected events the way the
// inotify stream does (one coalesced batch per call, excluded paths dropped, shown to
// StreamSetup::arrived on the injecting thread and posted through StreamSetup::post, nothing
// after stop()). Header-only so that any test program can include it as
// "platform/fsevents/FakeEventStream.h".
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fsevents/Delivery.h"
#include "platform/fsevents/EventStream.h"
#include "platform/fsevents/WatchTree.h"

namespace vantrel::fsevents {

class FakeEventStream final : public EventStream {
public:
    explicit FakeEventStream(StreamSetup setup)
        : setup_(std::move(setup)), delivery_(*this, setup_.listener, setup_.post, setup_.arrived) {}
    ~FakeEventStream() override { stop(); }

    void start() override { started_ = true; }
    void requestStop() override {}
    void stop() override {
        stopped_ = true;
        delivery_.cancel();
    }

    // One batch of (folder, flags), coalesced as the real stream does.
    void inject(const std::vector<std::pair<std::string, std::uint32_t>>& events) {
        Batch batch;
        for (const auto& [path, flags] : events) {
            if (!isExcluded(path, setup_.excluded)) batch.add(path, flags);
        }
        delivery_.events(batch.take(std::chrono::system_clock::now()));
    }
    // One batch of changes named by entry: (folder, name of the entry that changed).
    void injectNamed(const std::vector<std::pair<std::string, std::string>>& entries) {
        Batch batch;
        for (const auto& [path, name] : entries) {
            if (!isExcluded(path, setup_.excluded)) batch.add(path, 0, name);
        }
        delivery_.events(batch.take(std::chrono::system_clock::now()));
    }
    void injectWatchLimit(std::size_t foldersLeftOut) { delivery_.watchLimit(foldersLeftOut); }

    const StreamSetup& setup() const { return setup_; }
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }

    // A factory that keeps a pointer to every stream it makes (valid while the owner keeps it).
    static EventStreamFactory factory(std::vector<FakeEventStream*>& made) {
        return [&made](StreamSetup setup) {
            auto stream = std::make_unique<FakeEventStream>(std::move(setup));
            made.push_back(stream.get());
            return std::unique_ptr<EventStream>(std::move(stream));
        };
    }

private:
    StreamSetup setup_;
    Delivery delivery_;
    bool started_ = false;
    bool stopped_ = false;
};

}  // namespace vantrel::fsevents
