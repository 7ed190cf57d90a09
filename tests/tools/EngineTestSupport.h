#pragma once
// Helpers for the engine tests: a private work folder, environment overrides that are undone,
// the fake Ruby and the fake Node and what they recorded, and waiting on the processes they start.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ToolResources.h"
#include "platform/http/HttpTestSupport.h"
#include "tools/ToolRun.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

inline fs::path makeWorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "vantrel-engines-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The file's bytes; "" when it cannot be read.
using vantrel::test::readFile;

// A 1 x 1 PNG (the literal is split where a hex escape would swallow the letter after it).
inline constexpr char kDotPngBytes[] =
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c" "c\xf8\x0f\0\0\x01\x01"
    "\0\x05\x18\xd8N\0\0\0\0IEND\xae" "B`\x82";

// What a tool run gave, for a failure message.
inline std::string described(const ToolRun& run) {
    return "out[" + run.output + "] raw[" + run.rawOutput + "] err[" + run.error + "] launch[" + run.launchError +
           "] status " + std::to_string(static_cast<int>(run.process.status)) + " code " +
           std::to_string(run.process.exitCode) + " signal " + std::to_string(run.process.signal) + " timedOut " +
           std::to_string(run.process.timedOut);
}

// Waits (at most a minute) for `done`; false when it never came.
template <class Check>
bool waitFor(Check done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
        ::usleep(2000);
    }
    return true;
}

// Ended: no such process, or one that has ended and waits to be reaped by whoever inherited it.
inline bool processGone(int pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Sets environment variables for one scope and puts the old values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value) ::setenv(name, value->c_str(), 1);
            else ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string fakeRuby() { return std::string(VANTREL_FIXTURES) + "/fake-ruby"; }

inline std::string fakeNode() { return std::string(VANTREL_FIXTURES) + "/fake-node"; }

inline std::vector<std::string> nulSeparated(const std::string& all) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
        parts.push_back(all.substr(start, nul - start));
    return parts;
}

// The arguments the fake Ruby or the fake Node recorded (without its own path).
inline std::vector<std::string> recordedArguments(const fs::path& log) { return nulSeparated(readFile(log / "argv")); }

// The environment the fake Node ran with.
inline std::map<std::string, std::string> recordedEnvironment(const fs::path& log) {
    std::map<std::string, std::string> found;
    for (const auto& entry : nulSeparated(readFile(log / "env"))) {
        const size_t equals = entry.find('=');
        if (equals != std::string::npos) found[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return found;
}

// Puts an executable script at `path` (folders made as needed).
inline void writeProgram(const fs::path& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

inline std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Engines run under the fake Node in a private work folder: "log" holds what it recorded, and
// NODE_OPTIONS is set to one that would break a real child, so that the engines must drop it.
class FakeNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = makeWorkFolder();
        log = work / "log";
        nodebin = ToolResources::folder("nodebin");
        env = std::make_unique<ScopedEnvironment>(
            std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
                {"VANTREL_NODE", fakeNode()},
                {"FAKE_NODE_LOG", log.string()},
                {"FAKE_NODE_STDOUT", std::nullopt},
                {"FAKE_NODE_STDERR", std::nullopt},
                {"NODE_OPTIONS", "--require /nonexistent.js"}});
    }
    void TearDown() override {
        env.reset();
        fs::remove_all(work);
    }
    // The tool's arguments: what the fake Node got after Node's own options.
    std::vector<std::string> args() const {
        auto all = recordedArguments(log);
        all.erase(all.begin(), all.begin() + static_cast<long>(nodeOptions().size()));
        return all;
    }
    // Node's own options in front of the tool (the heap limit of a Node started for the run).
    std::vector<std::string> nodeOptions() const {
        std::vector<std::string> options;
        for (const auto& argument : recordedArguments(log)) {
            if (argument.rfind("--max-old-space-size=", 0) != 0) break;
            options.push_back(argument);
        }
        return options;
    }
    bool ran() const { return fs::exists(log / "argv"); }
    void answer(const std::string& out, const std::string& err) {
        ::setenv("FAKE_NODE_STDOUT", out.c_str(), 1);
        ::setenv("FAKE_NODE_STDERR", err.c_str(), 1);
    }
    void answerError(const std::string& text) { ::setenv("FAKE_NODE_STDERR", text.c_str(), 1); }

    fs::path work, log, nodebin;
    std::unique_ptr<ScopedEnvironment> env;
};

}  // namespace vantrel::testing
