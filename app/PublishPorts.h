#pragma once
// The wiring root's adapters for publishing and deploys (app/Wiring.h makes them): the online
// service client and the storage transfers as the publish flow's and the deploys' service ports,
// the delegate and the main window as their hosts, and the Haml views that a publish renders.
#include <memory>

#include "publish/DeployJobs.h"
#include "publish/PublishFlow.h"

namespace vantrel {

class Opener;
class RVAppDelegate;
class Shell;

// The service client (a fresh `VantrelAPI` for each call, as the delegate makes it), the
// transfers' registry and the FTP engine.
class ServicePublishPorts final : public PublishService, public DeployService {
public:
    explicit ServicePublishPorts(RVAppDelegate& delegate) : delegate_(delegate) {}

    void pushProject(const Config& config, Checked checked, Reply reply) override;
    void downloadPublished(const std::string& projectId, Checked checked, Reply reply) override;
    void completePushProject(const Config& config, Reply reply) override;
    void getProductUrl(const std::string& publishedId, Reply reply) override;
    void uploadToS3(const publishing::PublishTarget& target, const std::filesystem::path& staging) override;
    bool startTransfer(const std::string& name, std::function<void(Stop stop)> work) override;

    CompileResult runFtp(const FtpUpload& upload) override;
    void uploadToUserS3(const s3::S3Credentials& keys, const std::string& bucket, const std::string& folder,
                        const std::string& bounds, const std::string& region) override;
    GithubPagesSite githubSite() override;

private:
    RVAppDelegate& delegate_;
};

// The delegate's hub and sheets and the main window, for the publish flow.
class DelegatePublishHost final : public PublishHost {
public:
    DelegatePublishHost(RVAppDelegate& delegate, Shell& shell, Opener& opener)
        : delegate_(delegate), shell_(shell), opener_(opener) {}

    void setPublishButtonEnabled(bool enabled) override;
    void setProgress(float fraction) override;
    void updateStatusBar(StatusReport report) override;
    void removeErrorsOfFile(const std::string& path) override;
    void generalError(const std::string& text) override;
    void openHelpPage() override;
    void recordPublishedId(const std::string& folder, const std::string& id) override;

private:
    RVAppDelegate& delegate_;
    Shell& shell_;
    Opener& opener_;
};

// The same for the deploys (their reports are the GitHub Pages push's).
class DelegateDeployHost final : public GithubPagesHost {
public:
    DelegateDeployHost(RVAppDelegate& delegate, Shell& shell) : delegate_(delegate), shell_(shell) {}

    void wakeUpDashboard() override;
    void generalError(const std::string& text) override;
    void updateActivityLog(const std::string& text) override;
    void updateStatusBar(StatusReport report) override;

private:
    RVAppDelegate& delegate_;
    Shell& shell_;
};

// The project's Haml views rendered as the preview server renders them: the page model, then
// the Haml runner.
class HamlPublishViews final : public publishing::ViewRendererMaker {
public:
    std::unique_ptr<publishing::ViewRenderer> makeViews(const ConfigValues& config) override;
};

}  // namespace vantrel
