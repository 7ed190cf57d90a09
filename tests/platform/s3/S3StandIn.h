#pragma once
// The local S3 server of the storage tests (tests/e2e/s3-standin.js: a front that checks every
// signature with AWS's signer, before s3rver) as a child process on 127.0.0.1, with its data and
// request log in a folder of its own. Buckets "svc" (us-east-1) and "site" (eu-west-1);
// credentials AKT:SKT with session token TOKT, and AKU:SKU without one. Header only: the platform
// and the service tests share it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Json.h"

extern char** environ;

namespace vantrel::testing {

class S3StandIn {
public:
    // Where the front and its packages are; empty when they are not installed.
    static std::filesystem::path script() {
        const std::filesystem::path e2e = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "e2e";
        std::error_code ec;
        if (!std::filesystem::exists(e2e / "node_modules" / "s3rver", ec) ||
            !std::filesystem::exists(e2e / "node_modules" / "@smithy" / "signature-v4", ec))
            return {};
        return e2e / "s3-standin.js";
    }

    explicit S3StandIn(std::vector<std::string> extra = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-s3-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        std::vector<std::string> argv = {"node", "--openssl-legacy-provider", script().string(), "--port", "0",
                                         "--data", (folder_ / "data").string(), "--log", log().string(),
                                         "--bucket", "svc", "--bucket", "site:eu-west-1",
                                         "--credentials", "AKT:SKT:TOKT", "--credentials", "AKU:SKU"};
        for (auto& e : extra) argv.push_back(std::move(e));
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        int rc = ::posix_spawnp(&pid, "node", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start node");
        }
        pid_ = pid;
        std::string text;
        char c;
        while (::read(out[0], &c, 1) == 1) {
            text += c;
            if (text.find("s3rver ") != std::string::npos && text.back() == '\n') break;
        }
        ::close(out[0]);
        auto listening = text.find("listening ");
        auto back = text.find("s3rver ");
        if (listening == std::string::npos || back == std::string::npos) {
            stop();
            throw std::runtime_error("the S3 stand-in did not start: " + text);
        }
        port_ = std::atoi(text.c_str() + listening + 10);
        backPort_ = std::atoi(text.c_str() + back + 7);
    }

    ~S3StandIn() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    S3StandIn(const S3StandIn&) = delete;
    S3StandIn& operator=(const S3StandIn&) = delete;

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    int s3rverPort() const { return backPort_; }
    std::filesystem::path log() const { return folder_ / "requests.log"; }

    // The logged requests, in the order they were answered.
    std::vector<ordered_json> requests() const {
        std::vector<ordered_json> lines;
        std::ifstream in(log());
        std::string line;
        while (std::getline(in, line))
            if (auto parsed = json::parse(line)) lines.push_back(*parsed.value);
        return lines;
    }
    // A logged request's header field, or "" when it has none.
    static std::string header(const ordered_json& request, const std::string& name) {
        auto lower = [](std::string s) {
            for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        for (const auto& field : request["headers"])
            if (lower(field[0].get<std::string>()) == lower(name)) return field[1].get<std::string>();
        return "";
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    int backPort_ = 0;
};

}  // namespace vantrel::testing
