// Starting the preview server: ports, the server object, its address, and the warnings and
// sheets of a failed start.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>

#include "preview/PreviewServer.h"
#include "app/RVAppDelegate.h"
#include "app/Makers.h"
#include "app/Shell.h"
#include "core/ProjectType.h"
#include "core/Utilities.h"
#include "core/WriteAll.h"
#include "platform/Analytics.h"
#include "core/LogLevel.h"
#include "platform/Sheets.h"
#include "tools/ProcessSupervisor.h"

namespace vantrel {
namespace fs = std::filesystem;

namespace {

bool simpleWithPartner(const ConfigValues& v) {
    return isSimple(v) && !v.simpleModePartnerServer.value_or("").empty();
}

std::string settingsFileOf(const ConfigValues& v) { return (fs::path(v.root.value_or("")) / "vantrel.json").string(); }

// "Vantrel <version>: serving <folder> at http://localhost:<port>/", with " (also
// http://<address>:<port>/ on the network)" when the machine has a network address; the port is
// the project address's (the simple-mode proxy's where it stands in front).
std::string servingLine(const std::string& folder, const std::string& local, const std::string& port,
                        const std::string& networkAddress) {
    std::string line = std::string("Vantrel ") + VANTREL_VERSION + ": serving " + folder + " at " + local;
    if (!networkAddress.empty() && networkAddress != "localhost")
        line += " (also http://" + networkAddress + ":" + port + "/ on the network)";
    return line;
}

// The user's lines on standard output once the preview server listens: that the port asked
// for was not free, and where the preview is. The log on standard error says it too.
void announceServing(std::string folder, long long askedPort, const std::string& portNotUsed,
                     const std::string& projectUrl, const std::string& networkAddress) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto colon = projectUrl.rfind(':');
    const std::string port = colon == std::string::npos ? std::string() : projectUrl.substr(colon + 1);
    const std::string local = "http://localhost:" + port + "/";
    std::string text;
    if (!portNotUsed.empty()) {
        const bool taken = portNotUsed.find("in use") != std::string::npos;
        text += "port " + std::to_string(askedPort) +
                (taken ? " is in use" : " could not be used (" + portNotUsed + ")") + "; serving at " + local +
                " instead\n";
    }
    text += servingLine(folder, local, port, networkAddress) + "\n";
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, text);
}

}  // namespace

void RVAppDelegate::startUpHttpServers() {
    // A stopped server and a free port.
    mainServerRunning_ = false;
    if (httpServer_) httpServer_->stop();
    // Leaving simple mode: the proxy lets go of the configured port before the port is probed,
    // so that the preview server takes it again.
    if (!simpleWithPartner(*config().snapshot())) processes_->stopProxy();
    if (auto port = Utilities::checkFreePort(config().snapshot()->serverPort)) config().setServerPort(*port);
    auto values = config().snapshot();

    if (simpleWithPartner(*values)) {
        // The proxy takes the configured port; the preview server gets one of its own.
        services_.analytics->track("Simple Mode Server Start", {{"Partner Server", *values->simpleModePartnerServer}});
        auto alternative = Utilities::checkFreePort(5555);
        setAlternativeSocketPort(alternative ? std::optional<long long>(*alternative) : std::nullopt);
        instantiateHttpServerAndFileWatcher();
        processes_->startProxy();  // a running one starts again from its end notice
        goToWorkingView();
    } else {
        // No proxy: the preview server takes the configured port.
        mainServerRunning_ = true;
        setAlternativeSocketPort(std::nullopt);
        instantiateHttpServerAndFileWatcher();
        goToWorkingView();
    }

    // The remote inspector.
    values = config().snapshot();
    const long long debugPort = values->remoteDebugPort.value_or(0);
    if (debugPort == 0) {
        processes_->stopInspector();
        return;
    }
    if (values->serverPort && debugPort == *values->serverPort) {
        showDebugError();
        return;
    }
    if (simpleWithPartner(*values) && alternativeSocketPort() && *alternativeSocketPort() == debugPort) {
        showDebugError();
        return;
    }
    // The port probe would find the running inspector of this run on its own port: that one
    // starts again instead.
    if (processes_->isInspectorRunning()) {
        processes_->startInspector();
        return;
    }
    if (auto free = Utilities::checkFreePort(debugPort); free && *free == debugPort) {
        processes_->startInspector();  // a running one starts again from its end notice
        return;
    }
    showDebugError();
}

void RVAppDelegate::instantiateHttpServerAndFileWatcher() {
    // The preview server object, stopped, on the project's folder.
    if (!httpServer_) httpServer_ = shell_.previewServers->makePreviewServer(previewHost(), *watching_);
    httpServer_->stop();
    auto values = config().snapshot();
    httpServer_->setDocumentRoot(values->root.value_or(""));

    // The port: the proxy's second one, else the configured one.
    const bool proxied = simpleWithPartner(*values);
    long long port = 0;
    if (proxied) {
        port = alternativeSocketPort().value_or(0);
    } else {
        const ordered_json portValue = values->serverPort ? ordered_json(*values->serverPort) : ordered_json();
        services_.analytics->track(isSimple(*values) ? "Simple Mode Server Start No Proxy" : "Vantrel Server Start",
                                   {{"Port", portValue}});
        port = values->serverPort.value_or(0);
    }

    // The domain and the start; the project's address follows the port listened on.
    const std::string hostname = values->serverHostname.value_or("");
    const std::string domain = hostname.empty() ? "localhost" : hostname;
    httpServer_->setDomain(domain);
    httpServer_->setPort(port);
    PreviewServerStart started = httpServer_->start();
    setSocket(std::to_string(httpServer_->listeningPort()));
    if (proxied) {
        // The proxy's address: the port chosen for it, else the file's, else the port served
        // when the settings name none (never an address without a port).
        const long long proxyPort = values->serverPort.value_or(0) > 0         ? *values->serverPort
                                    : values->actualServerPort.value_or(0) > 0 ? *values->actualServerPort
                                                                               : Utilities::kDefaultServerPort;
        setProjectUrl("http://" + domain + ":" + std::to_string(proxyPort));
    } else
        setProjectUrl("http://" + domain + ":" + std::to_string(httpServer_->listeningPort()));

    // Watching starts once per call, whatever became of the start.
    httpServer_->setupEventListener(config());

    std::string portNotUsed;  // why the port asked for was given up, when it was
    if (!started.ok) {
        // Once more on a port of the system's choice.
        logLine(LogLevel::warning,
                "the preview server could not listen on port " + std::to_string(port) + ": " + started.error);
        portNotUsed = started.error;
        httpServer_->setPort(0);
        started = httpServer_->start();
        const int listening = httpServer_->listeningPort();
        setSocket(std::to_string(listening));
        setProjectUrl("http://" + domain + ":" + std::to_string(listening));
        if (started.ok && proxied) setAlternativeSocketPort(listening);
    }
    serverStarted(started.ok, started.error);
    if (started.ok) announceServing(values->root.value_or(""), port, portNotUsed, projectUrl(), getHostname());
}

void RVAppDelegate::serverStarted(bool started, const std::string& error) {
    auto values = config().snapshot();
    const std::string settingsFile = settingsFileOf(*values);
    if (started) {
        // Started: the settings file's port error goes and the local button works.
        removePermanentErrorsOfFile(settingsFile);
        shell_.shell->updateLocalButtonDisabled(false);
        logLine("preview at " + projectUrl() + "/");
        return;
    }
    const std::string hostname = values->serverHostname.value_or("");
    const std::string server =
        hostname.empty() ? "localhost"
                         : hostname + ":" + (values->serverPort ? std::to_string(*values->serverPort) : "(null)");
    CompileResult issue;
    issue.filePath = settingsFile;
    issue.type = kResultPermanent;
    issue.created = shell_.timers ? shell_.timers->now() : std::chrono::system_clock::now();
    issue.exception = "Please check your settings an issue prevented the local server \"" + server +
                      "\" starting: " + error +
                      ". More information regarding the setup can be found in the docs... " VANTREL_SERVER_DOCS_URL;
    logLine(LogLevel::error, "the preview server did not start: " + error);
    hub_->appendIssue(std::move(issue));
    showNotification("500", "Houston, we have a problem!", "", 0);
    shell_.shell->updateLocalButtonDisabled(true);
}

void RVAppDelegate::instantiateFileWatcher() {
    if (httpServer_) httpServer_->stop();
    httpServer_ = shell_.previewServers->makePreviewServer(previewHost(), *watching_);
    httpServer_->setupEventListener(config());
}

std::vector<std::string> RVAppDelegate::ipv4Addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    ::freeifaddrs(list);
    return out;
}

std::string RVAppDelegate::getHostname() {
    for (const auto& address : ipv4Addresses()) {
        if (address.rfind("127", 0) == 0) continue;
        if (std::count(address.begin(), address.end(), '.') == 3) return address;
    }
    return "localhost";
}

void RVAppDelegate::httpError(const std::string& text) {
    showWarning("Warning!", text, {"OK"}, &RVAppDelegate::httpErrorAlertDidEnd);
}

void RVAppDelegate::httpErrorAlertDidEnd(int returnCode) {
    if (returnCode != kAlertFirstButtonReturn) return;
    config().setServerPort(0);
    instantiateHttpServerAndFileWatcher();
}

void RVAppDelegate::deviceWarning() {
    showWarning("Please adjust your settings",
                "Before you can debug this device you will need to tell Vantrel which port to run odebugging on, please "
                "update your settings eg: \"remoteDebugPort\": 8081",
                {"OK"}, &RVAppDelegate::generalErrorDidEnd);
}

}  // namespace vantrel
