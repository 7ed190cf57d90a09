// Whole runs of the two programs: `vantrel-service-standin` serves, `vantrel-service` makes one
// call with the program's own settings (from the environment) and the session token of the test
// keyring. No run may leave the password, the token or the BrowserStack key in its standard
// error or in a file under its home folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/QueryPairs.h"
#include "platform/ChildProcess.h"
#include "preview/TempProject.h"
#include "service/ServiceFixture.h"
#include "service/VantrelAPI.h"

extern char** environ;

namespace vantrel::testing {
namespace {

// Folder of the built programs the tests run.
const std::string kBin = VANTREL_TEST_BINARY_DIR;

// One handler line's three JSON fields; a field the line lacks reads as null.
struct Line {
    ordered_json reply, error, status;
};

class ServicePrograms : public ::testing::Test {
protected:
    // Temporary folder used as HOME, and with its config and cache subfolders as the XDG folders,
    // for every run; TearDown searches it for secrets.
    TempProject home;
    int standInPid = -1;
    int port = 0;

    void SetUp() override {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child except as the duplicated standard
        // output, which dup2 leaves open.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        const std::string program = kBin + "/vantrel-service-standin";
        const std::string fixtures = VANTREL_FIXTURES "/service";
        // The stand-in's log lies outside the home folder that is searched for secrets.
        logFile = home.root().parent_path() / (home.root().filename().string() + "-standin.log");
        const std::string log = logFile.string();
        const char* argv[] = {program.c_str(), "--port", "0", "--fixtures", fixtures.c_str(), "--log", log.c_str(), nullptr};
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // Checked only after the file actions and the write end are released, so a failed spawn
        // leaves neither open.
        ASSERT_EQ(rc, 0);
        standInPid = pid;
        std::string line;  // the sentinel: "listening <port>"
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(fds[0]);
        ASSERT_EQ(line.rfind("listening ", 0), 0u) << line;
        // "listening " is 10 characters, so substr(10) is the port number.
        port = std::stoi(line.substr(10));
    }

    // The token is removed through the program, so no stored token outlives the test; that run's
    // standard error is also checked below.
    void TearDown() override {
        run({"token-remove"});
        if (standInPid > 0) {
            ::kill(standInPid, SIGTERM);
            int status = 0;
            ::waitpid(standInPid, &status, 0);
        }
        // Nothing secret in any standard error, nor in any file the runs left in their home.
        // The key is one letter: it is looked for as a JSON value and as the port query's value.
        for (const std::string& secret : {kPassword, std::string("T1"), std::string("\"K\""), std::string("auth_token=K")}) {
            // Every run's standard error is kept, including the one made by TearDown's own
            // token-remove.
            for (const auto& err : errors) EXPECT_EQ(err.find(secret), std::string::npos) << secret << " in: " << err;
            // Recursive, so files under the config and cache folders are searched too.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
                if (!entry.is_regular_file()) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                EXPECT_EQ(bytes.str().find(secret), std::string::npos) << secret << " in " << entry.path();
            }
        }
        // An error code, so a missing log file does not throw during TearDown.
        std::error_code ignored;
        std::filesystem::remove(logFile, ignored);
    }

    std::map<std::string, std::string> environment(const std::string& base) const {
        const std::string p = "http://127.0.0.1:" + std::to_string(port);
        return {{"VANTREL_API_BASE_URL", base.empty() ? p + "/v2" : base},
                {"VANTREL_GITHUB_API_URL", p + "/gh"},
                {"VANTREL_BROWSERSTACK_PORT_SERVICE_URL", p + "/proxy/port"},
                {"HOME", home.root().string()},
                {"XDG_CONFIG_HOME", (home.root() / "config").string()},
                {"XDG_CACHE_HOME", (home.root() / "cache").string()},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    // Extra entries override the environment's keys; each run's standard error is added to errors
    // for TearDown's check.
    ChildResult run(const std::vector<std::string>& args, const std::string& base = "",
                    std::map<std::string, std::string> extra = {}) {
        std::vector<std::string> argv = {kBin + "/vantrel-service"};
        argv.insert(argv.end(), args.begin(), args.end());
        ChildOptions options;
        options.addEnvironment = environment(base);
        for (auto& [k, v] : extra) options.addEnvironment[k] = v;
        options.timeout = std::chrono::seconds(120);
        ChildResult result = ChildProcess::run(argv, options);
        errors.push_back(result.err);
        return result;
    }

    // The handler lines of a run.
    static std::vector<Line> handlerLines(const std::string& out) {
        // Keeps only lines starting "handler " and drops any whose JSON fails to parse.
        std::vector<Line> lines;
        std::istringstream in(out);
        std::string text;
        while (std::getline(in, text)) {
            if (text.rfind("handler ", 0) != 0) continue;
            // "handler " is 8 characters, so substr(8) is the JSON text.
            auto j = json::parse(text.substr(8));
            if (j) lines.push_back({(*j.value)["reply"], (*j.value)["error"], (*j.value)["status"]});
        }
        return lines;
    }

    // The stand-in's log: one JSON object per request.
    std::vector<ordered_json> logged() const {
        // Rereads the whole log each time, so it holds every request since SetUp.
        std::vector<ordered_json> lines;
        std::ifstream in(logFile);
        std::string text;
        while (std::getline(in, text))
            if (auto j = json::parse(text)) lines.push_back(*j.value);
        return lines;
    }
    // The same filter as the fixture's, but each logged header is a two-element [name, value]
    // array.
    static ordered_json headersOf(const ordered_json& request) {
        ordered_json kept = ordered_json::array();
        for (const auto& h : request["headers"])
            if (h[0] != "Host" && h[0] != "User-Agent" && h[0] != "Content-Length") kept.push_back(h);
        return kept;
    }

    std::filesystem::path logFile;
    std::vector<std::string> errors;
};

TEST_F(ServicePrograms, SignInSendsTheDocumentedFormAndPrintsOneHandlerCall) {
    // The password has no quote or backslash, so splicing it into the argument keeps the JSON
    // valid.
    auto r = run({"applicationAuth", R"({"email":"ann@example.test","password":")" + kPassword + "\"}"});
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    auto lines = handlerLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].reply["Status"], 200);
    EXPECT_EQ(lines[0].reply["Token"], "T1");
    EXPECT_TRUE(lines[0].error.is_null());

    // Neither run sends a request: the log checked below still holds only the sign-in.
    const std::string uuid = run({"uuid"}).out;
    std::string name = run({"machine-name"}).out;
    // Drops the newline that ends the program's output.
    name.pop_back();
    auto log = logged();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["target"], "/v2/applicationauthentication");
    EXPECT_EQ(headersOf(log[0]), ordered_json::parse(R"([["content-type","application/x-www-form-urlencoded"]])"));
    EXPECT_EQ(log[0]["body"], "usernameoremail=ann%40example.test&password=p%26ss%3D1%2B%20%C3%BC&machineCode=" +
                                  VantrelAPI::urlEncodeUsingEncoding(uuid) +
                                  "&machineName=" + VantrelAPI::urlEncodeUsingEncoding(name));

    // A wrong password comes back as 401 inside the reply, with a null error.
    auto wrong = handlerLines(run({"applicationAuth", R"({"email":"ann@example.test","password":"nope"})"}).out);
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].reply["Status"], 401);
    EXPECT_TRUE(wrong[0].reply.contains("Message"));
    EXPECT_TRUE(wrong[0].error.is_null());
}

TEST_F(ServicePrograms, TheStoredTokenGoesWithAccountRequestsAndNeverToGithub) {
    // Clears any stored token so that the first account request goes without one.
    run({"token-remove"});
    auto before = handlerLines(run({"applicationAccount", "account"}).out);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].status, 401);
    // Stores T1 in the test keyring, where the later runs read it.
    ASSERT_EQ(run({"token", "T1"}).exitStatus, 0);
    auto after = handlerLines(run({"applicationAccount", "account"}).out);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].status, 200);
    EXPECT_EQ(after[0].reply["Message"].get<std::string>().rfind("http", 0), 0u);

    auto github = handlerLines(run({"loadBoilerplatesGithub", R"({"page":"2","type":"x"})"}).out);
    ASSERT_EQ(github.size(), 1u);
    EXPECT_TRUE(github[0].reply.is_array());
    auto service = handlerLines(run({"userServiceByName", "browserstack"}).out);
    ASSERT_EQ(service.size(), 1u);
    EXPECT_EQ(service[0].status, 200);
    auto ports = handlerLines(run({"browerstackCall", R"({"hostname":"h","port":"7774","nodePort":"","token":"K"})"}).out);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].reply["port"], ordered_json::array({"40001"}));
    // Prints no handler line, yet still sends its GET, which is the log's last entry.
    auto silent = run({"logThatBoilerplate", "12"});
    EXPECT_EQ(silent.exitStatus, 0);
    EXPECT_TRUE(handlerLines(silent.out).empty());

    auto log = logged();
    // Six requests: account without and with the token, the GitHub listing, the service by name,
    // the port request, and the usage log.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(headersOf(log[0]), ordered_json::parse(R"([["Accept","application/json"],["Authorization","JsonWebToken token"]])"));
    EXPECT_EQ(headersOf(log[1]), ordered_json::parse(
        R"([["Accept","application/json"],["Authorization","JsonWebToken token"],["Authorization-Token","T1"]])"));
    EXPECT_EQ(log[2]["target"], "/gh/orgs/TeamVantrelBoilerplates/repos?page=2&per_page=100");
    // The GitHub request gets only its Accept header, despite the stored token.
    EXPECT_EQ(headersOf(log[2]), ordered_json::parse(R"([["Accept","application/vnd.github.v3+json"]])"));
    EXPECT_EQ(log[3]["target"], "/v2/getuserservicebyname?serviceName=browserstack");
    // Index 4 is the port request: Accept only.
    EXPECT_EQ(headersOf(log[4]), ordered_json::parse(R"([["Accept","application/json"]])"));
    EXPECT_EQ(log[5]["method"], "GET");
    EXPECT_EQ(log[5]["target"], "/v2/logboilerplate?id=12");
}

TEST_F(ServicePrograms, AFailedPortRequestLogsItsAddressWithoutTheKey) {
    // Nothing is expected to answer on port 1, so the request fails; its address goes to standard
    // error, while TearDown confirms the key did not.
    auto r = run({"browerstackCall", R"({"hostname":"h","port":"1","token":"K"})"}, "",
                 {{"VANTREL_BROWSERSTACK_PORT_SERVICE_URL", "http://127.0.0.1:1/proxy/port"}});
    ASSERT_EQ(handlerLines(r.out).size(), 1u);
    EXPECT_NE(r.err.find("http://127.0.0.1:1/proxy/port"), std::string::npos) << r.err;
}

// A plain-http remote address for the port service is refused before any connection is made.
TEST_F(ServicePrograms, PortRequestsToAPlainRemoteAddressFailWithoutAConnection) {
    auto r = run({"browerstackCall", R"({"hostname":"h","port":"1","token":"K"})"}, "",
                 {{"VANTREL_BROWSERSTACK_PORT_SERVICE_URL", "http://example.test/proxy/port"}});
    auto lines = handlerLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].error.is_string());
    EXPECT_TRUE(lines[0].reply.is_null());
    EXPECT_TRUE(logged().empty());
}

TEST_F(ServicePrograms, MachineIdentifierIsStableAndHidesTheMachineId) {
    const std::string first = run({"uuid"}).out;
    EXPECT_EQ(run({"uuid"}).out, first);
    // 36 characters for the dashed identifier, plus the trailing newline.
    ASSERT_EQ(first.size(), 37u) << first;
    EXPECT_EQ(first.back(), '\n');
    // No lowercase letters appear in the identifier.
    for (char c : first) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << first;
    std::ifstream id("/etc/machine-id");
    std::string raw;
    // Checked only where the machine has a readable, non-empty machine id.
    if (std::getline(id, raw) && !raw.empty()) {
        std::string bare = first;
        std::erase(bare, '-');
        // With the dashes removed, the identifier must not contain the first eight characters of
        // the raw id.
        EXPECT_EQ(bare.find(raw.substr(0, 8)), std::string::npos);
    }
    // When the id file is missing, the identifier is empty and only the newline is printed.
    EXPECT_EQ(run({"uuid"}, "", {{"VANTREL_MACHINE_ID_FILE", (home.root() / "missing").string()}}).out, "\n");
}

TEST_F(ServicePrograms, ReachabilityShowsItsWindowAndAnswersForTheApiHost) {
    auto yes = run({"reachable"});
    // The waiting window is shown and then hidden around the check, and only then is the answer
    // printed.
    EXPECT_EQ(yes.out, "window shown\nwindow hidden\nYES\n") << yes.err;
    // A host under .invalid never resolves, so the answer is NO.
    EXPECT_NE(run({"reachable"}, "https://no-such-host.invalid/v2").out.find("NO\n"), std::string::npos);
    // An empty setting: the environment variable set and empty overrides the build's value.
    ChildOptions options;
    options.addEnvironment = environment("");
    options.addEnvironment["VANTREL_API_BASE_URL"] = "";
    options.timeout = std::chrono::seconds(60);
    auto none = ChildProcess::run({kBin + "/vantrel-service", "reachable"}, options);
    // Kept for TearDown's secret check, like every other run.
    errors.push_back(none.err);
    EXPECT_EQ(none.out, "NO\n");
}

}  // namespace
}  // namespace vantrel::testing
