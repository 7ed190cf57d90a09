/*
 * Records the new-project screen's port calls so a test can play the other side by hand. The three
 * listing calls are queued in requests together with their handlers; answer, answerLast and
 * answerStatus each run one stored handler later and clear it, so no handler can run twice. The
 * remaining operations append a line to calls, and workingDirectory reads the folder field that
 * removeWorkingDirectory clears. rowPorts, notifications and timers all go through the
 * WorkingViewPorts given at construction; only references to it and to the sheets are kept, so
 * both must outlive this object.
 */
#pragma once
// A recording double of the new-project screen's and the setup dialog's ports: the listing
// requests are kept with their handlers for the test to answer, the delegate's operations are
// written down as lines ("newProject", "tryDownload p1 /a", ...), and the row ports, sheets and
// panels are the doubles it is given.
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/RecordingPanels.h"
#include "ui/newproject/NewProjectPorts.h"
#include "ui/WorkingViewPorts.h"

namespace vantrel::test {

class RecordingNewProjectPorts final : public NewProjectPorts {
public:
    // Only one handler is filled, chosen by path: "deletepublished" keeps status, and the two
    // listing paths keep reply.
    struct Request {
        std::string path;  // "github", "getpublished", "deletepublished"
        ordered_json args;
        ReplyHandler reply;
        StatusHandler status;
    };

    RecordingNewProjectPorts(WorkingViewPorts& rows, Sheets& sheets) : rows_(rows), sheets_(sheets) {}

    std::vector<Request> requests;
    std::vector<std::string> calls;
    std::optional<std::string> folder;  // "workingDirectory"
    RecordingPanels panelDouble;
    // Stays null unless the test sets it, and pictureClient returns it as is.
    http::Client* pictures = nullptr;
    std::string web = "https://web.test", raw = "https://raw.test", help = "https://docs.test";

    // Counts every request made on the path, whether answered or not.
    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : requests) n += r.path == path;
        return n;
    }
    // Returns the newest request on the path even if it has already been answered; it throws when
    // the path was never requested.
    Request& last(const std::string& path) {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->path == path) return *it;
        throw std::logic_error("no request: " + path);
    }
    // Answers the request at `index` (of all requests).
    void answer(size_t index, std::optional<ordered_json> reply, std::optional<std::string> error = std::nullopt) {
        // The handler is moved out and its slot set to null before it runs, so answering the same
        // index again finds an empty handler and throws. A "deletepublished" request, which never
        // has a reply handler, also throws here.
        auto handler = std::move(requests.at(index).reply);
        requests.at(index).reply = nullptr;
        if (!handler) throw std::logic_error("answered twice");
        handler(std::move(reply), std::move(error));
    }
    void answerLast(const std::string& path, std::optional<ordered_json> reply,
                    std::optional<std::string> error = std::nullopt) {
        // Counting down with i-- > 0 visits the indices from size − 1 to 0, so the newest request
        // on the path that is still open is the one answered.
        for (size_t i = requests.size(); i-- > 0;)
            if (requests[i].path == path && requests[i].reply) return answer(i, std::move(reply), std::move(error));
        throw std::logic_error("no open request: " + path);
    }
    void answerStatus(std::optional<std::string> error, std::optional<int> status) {
        // Like answerLast, this finds the newest delete whose status handler has not yet run.
        for (size_t i = requests.size(); i-- > 0;)
            if (requests[i].path == "deletepublished" && requests[i].status) {
                auto handler = std::move(requests[i].status);
                requests[i].status = nullptr;
                return handler(std::move(error), status);
            }
        throw std::logic_error("no open delete");
    }

    WorkingViewPorts& rowPorts() override { return rows_; }
    // Notifications and timers come from the row ports, so the screen and its rows share one
    // centre and one set of timers.
    NotificationCenter& notifications() override { return rows_.notifications(); }
    Timers& timers() override { return rows_.timers(); }
    void loadBoilerplatesGithub(const ordered_json& args, ReplyHandler handler) override {
        requests.push_back({"github", args, std::move(handler), nullptr});
    }
    void loadProjects(const ordered_json& args, ReplyHandler handler) override {
        requests.push_back({"getpublished", args, std::move(handler), nullptr});
    }
    void deletePublished(const ordered_json& args, StatusHandler handler) override {
        requests.push_back({"deletepublished", args, nullptr, std::move(handler)});
    }
    http::Client* pictureClient() override { return pictures; }
    void newProject() override { calls.push_back("newProject"); }
    void droppedFolder(const std::string& path) override { calls.push_back("droppedFolder " + path); }
    void tryDownload(const std::string& id, const std::string& f) override { calls.push_back("tryDownload " + id + " " + f); }
    void setupSimpleConfig(const std::string& a, const std::string& b, const std::string& c, const std::string& d) override {
        calls.push_back("setupSimpleConfig [" + a + "] [" + b + "] [" + c + "] [" + d + "]");
    }
    void startThingsUp() override { calls.push_back("startThingsUp"); }
    // Returns nullopt until a test sets folder, and again after removeWorkingDirectory.
    std::optional<std::string> workingDirectory() override { return folder; }
    void removeWorkingDirectory() override {
        folder.reset();
        calls.push_back("removeWorkingDirectory");
    }
    Sheets& sheets() override { return sheets_; }
    Panels& panels() override { return panelDouble; }
    void openUrl(const std::string& url) override { calls.push_back("openUrl " + url); }
    std::string githubWebUrl() override { return web; }
    std::string githubRawUrl() override { return raw; }
    std::string helpUrl() override { return help; }

private:
    WorkingViewPorts& rows_;
    Sheets& sheets_;
};

}  // namespace vantrel::test
