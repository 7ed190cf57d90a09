#pragma once
// Git servers for the deploy tests: bare repositories made and inspected with the `git` program,
// and tests/harness/git-gateway.py (git http-backend behind Basic authentication, over HTTP or
// HTTPS with a test CA for "localhost") started on 127.0.0.1 for one test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http/HttpTestSupport.h"

extern char** environ;

namespace vantrel::testing {

// A private folder removed at the end.
struct GitScratchFolder {
    std::filesystem::path path;
    GitScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vantrel-git-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~GitScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Ran {
    int status = -1;
    std::string out;
};

// Runs a program (searched on PATH) with its arguments; standard output captured, standard error
// passed through.
inline Ran run(const std::vector<std::string>& argv, const std::filesystem::path& in = {}) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (!in.empty()) posix_spawn_file_actions_addchdir_np(&actions, in.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    Ran ran;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return ran;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) ran.out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// `git -C <repo> <args...>`, its output without the last line break.
inline std::string gitOut(const std::filesystem::path& repo, std::vector<std::string> args) {
    std::vector<std::string> argv{"git", "-C", repo.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return trimmed(run(argv).out);
}

// A bare repository that accepts pushes over HTTP.
inline std::filesystem::path bareRepository(const std::filesystem::path& path) {
    run({"git", "init", "-q", "--bare", path.string()});
    gitOut(path, {"config", "http.receivepack", "true"});
    return path;
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The file's bytes; "" when it cannot be read.
using vantrel::test::readFile;

// The gateway over the bare repositories of `root`, for one user and password. With `tls` it
// speaks HTTPS with a certificate for "localhost" signed by `caFile()`.
class GitGateway {
public:
    GitGateway(const std::filesystem::path& root, const std::string& user, const std::string& password, bool tls,
               const std::filesystem::path& work)
        : tlsFolder_(work / "tls"), log_(work / "gateway.log") {
        const std::string script = std::string(VANTREL_SOURCE_DIR) + "/tests/harness/git-gateway.py";
        std::vector<std::string> argv{"python3", script, "--root", root.string(), "--user", user,
                                      "--password", password, "--log", log_.string()};
        if (tls) argv.insert(argv.end(), {"--tls", tlsFolder_.string()});
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            ::close(pipeFds[0]);
            throw std::runtime_error("cannot start the git gateway");
        }
        // The sentinel: its first line names the port.
        std::string line;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(pipeFds[0]);
        if (line.rfind("listening on ", 0) != 0) throw std::runtime_error("the git gateway did not start: " + line);
        port_ = std::stoi(line.substr(13));
    }
    ~GitGateway() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    GitGateway(const GitGateway&) = delete;
    GitGateway& operator=(const GitGateway&) = delete;

    int port() const { return port_; }
    std::filesystem::path caFile() const { return tlsFolder_ / "ca.pem"; }
    std::string log() const { return readFile(log_); }

private:
    std::filesystem::path tlsFolder_, log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace vantrel::testing
