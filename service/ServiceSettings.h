#pragma once
// The online service client's endpoints and thread labels: build settings, each overridden at run
// time by the environment variable of the same name (VANTREL_API_BASE_URL,
// VANTREL_GITHUB_API_URL, VANTREL_BROWSERSTACK_PORT_SERVICE_URL, VANTREL_SERVICE_QUEUE_LABEL,
// VANTREL_GITHUB_QUEUE_LABEL, VANTREL_GITHUB_WEB_URL, VANTREL_GITHUB_RAW_URL,
// VANTREL_ACCOUNT_SITE_URL). An empty API base URL or port service URL means there is none:
// requests to it fail at once and nothing is guessed.
#include <string>

namespace vantrel {

struct ServiceSettings {
    std::string apiBaseUrl;       // ends in "/v2"; request paths follow it directly
    std::string githubApiUrl;
    std::string portServiceUrl;   // the BrowserStack port service
    std::string serviceQueueLabel;
    std::string githubQueueLabel;
    std::string githubWebUrl;     // repository archives; its host is the one SSH remotes name
    std::string githubRawUrl;     // files of a repository's branch
    std::string accountSiteUrl;   // the account web site (terms, account pages)
    int gitStallSeconds = 60;     // a Git remote's silence that ends a fetch or push

    // The build's values with the environment's over them, read now.
    static ServiceSettings current();
    // The API base URL's host, or "" when it has none.
    std::string apiHost() const;
};

}  // namespace vantrel
