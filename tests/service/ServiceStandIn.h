/*
 * Runs a small HTTP/1.1 server on the loopback interface that reads one request per connection,
 * records it, and answers from a JSON fixture folder. The constructor loads the fixture, binds the
 * socket and starts an accepting thread. Each accepted socket gets its own worker running serve,
 * which reads and logs the request, applies any Forced override for its path, and otherwise builds
 * the answer through the route dispatch in answer. One mutex guards the state that workers and
 * test code share, and a condition variable on the request log lets tests wait for traffic. stop,
 * which the destructor also calls, shuts everything down and does nothing on a second call.
 */
#pragma once
// The stand-in of the online service, GitHub's organisation listing and BrowserStack's port
// service, on 127.0.0.1 (header only: the service tests run it in-process, the program
// tests/harness/vantrel-service-standin.cpp runs it on its own).
//
// It answers the requests the client makes, as they are documented: it checks each one's method,
// path, content type and form fields (names and order) and answers anything else with 400
// {"Status":400,"Message":"unexpected request: ..."}. It knows the fixture's accounts, tokens,
// services, boilerplates and repository pages (DIR/standin.json, DIR/github/page-N.json) and
// answers with the reply keys the client's callers read. Files under DIR/files are served as they
// are at "/files/...". Per path (without its query) a fixture's "forced" entry, or `force`, sets
// a status, a body ("" for empty, any text), extra header fields, a delay in milliseconds or a
// connection closed without an answer.
//
// Each request is logged as one JSON line (method, raw target, header fields in order, raw body)
// to the log file when one is given, and kept for `requests()`.
//
// Publishing: "/v2/publish" answers the fixture's "publish" reply with "Id" the form's id (or the
// fixture's when the form's is empty) and "LastPushDateTime" the time of that id's last
// "/v2/completepublish"; "/v2/downloadPublished" answers the fixture's "download" reply for a
// known id. `setStorage` (or --storage) names the "AmazonUrl" of both replies. "/v2/getpublished"
// answers every record on page 1, or pages of "publishedPageSize" records when the fixture sets it.
//
// Paths: "/v2/..." the service, "/gh/orgs/TeamVantrelBoilerplates/repos" GitHub,
// "/proxy/port" the port service. GitHub's archives: "/<owner>/<repo>/archive/master.zip" answers
// 302 to "/codeload/<owner>/<repo>/zip/master", which serves ARCHIVES/<owner>/<repo>.zip (ARCHIVES
// is DIR/archives unless `setArchives` names another folder; 404 when there is no such file).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Json.h"
#include "core/QueryPairs.h"

namespace vantrel::testing {

// Override for one path, which serve looks up after the request is logged. Fields left unset keep
// the normal answer: status and body replace it only when present, headers are appended after the
// answer's own, a delay happens before answering, and close skips the answer altogether.
struct Forced {
    std::optional<int> status;
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;
    bool close = false;  // close the connection without an answer

    // Replaces status and body and appends the given header fields; there is no delay and the
    // connection is answered.
    static Forced answer(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
        Forced f;
        f.status = status;
        f.body = std::move(body);
        f.headers = std::move(headers);
        return f;
    }
    // Only waits, so status, body and headers stay those of the route's normal answer.
    static Forced delayed(int ms) {
        Forced f;
        f.delayMs = ms;
        return f;
    }
    // The request is still read and logged before the connection is shut down with nothing sent.
    static Forced closed() {
        Forced f;
        f.close = true;
        return f;
    }

    // Reads one entry of the fixture's "forced" object, and absent keys keep their defaults. A
    // "body" that is not a string is sent as its serialized JSON, so an object or number can stand
    // as the reply text.
    static Forced fromJson(const ordered_json& j) {
        Forced f;
        if (j.contains("status")) f.status = j["status"].get<int>();
        if (j.contains("body")) f.body = j["body"].is_string() ? j["body"].get<std::string>() : j["body"].dump();
        if (j.contains("headers"))
            for (const auto& [name, value] : j["headers"].items()) f.headers.emplace_back(name, value.get<std::string>());
        if (j.contains("delay")) f.delayMs = j["delay"].get<int>();
        if (j.contains("close")) f.close = j["close"].get<bool>();
        return f;
    }
};

// The server itself: fixture data, listening socket, acceptor and worker threads, and the shared
// state that tests drive through force, setStorage and setArchives and read back through requests
// and waitForRequests.
class ServiceStandIn {
public:
    // One parsed request: method and target from the request line, header fields in arrival order
    // with names as sent, and the body read up to its Content-Length.
    struct Request {
        std::string method, target, body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Target up to its first '?', so "/v2/getpublished?page=2" gives "/v2/getpublished". Both
        // routing and forced_ key on this.
        std::string path() const { return target.substr(0, target.find('?')); }
        // Everything after the first '?'. It is "" when there is no '?' and also when nothing
        // follows it.
        std::string query() const {
            auto q = target.find('?');
            return q == std::string::npos ? "" : target.substr(q + 1);
        }
        // Matches names case-insensitively and returns the first field with that name, so later
        // duplicates are never seen. Comparisons such as header("Accept") != "application/json"
        // are true when the field is missing, because an empty optional differs from any string.
        std::optional<std::string> header(const std::string& name) const {
            for (const auto& [n, v] : headers)
                if (lower(n) == lower(name)) return v;
            return std::nullopt;
        }
    };

    explicit ServiceStandIn(std::filesystem::path fixtures, std::filesystem::path log = {}, int port = 0)
        : fixtures_(std::move(fixtures)), logPath_(std::move(log)) {
        auto parsed = json::parseFile(fixtures_ / "standin.json");
        if (!parsed) throw std::runtime_error("stand-in fixture: " + parsed.error);
        data_ = *parsed.value;
        // Keys are paths without their query, matching Request::path().
        if (data_.contains("forced"))
            for (const auto& [path, f] : data_["forced"].items()) forced_[path] = Forced::fromJson(f);
        // The fixture's list is only the starting set, since addremovefavourite toggles entries
        // during the run.
        if (data_.contains("favourites"))
            for (const auto& id : data_["favourites"]) favourites_.push_back(id.get<std::string>());

        // SOCK_CLOEXEC keeps the listening socket out of any child processes.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 64) != 0)
            throw std::runtime_error("stand-in: cannot listen on 127.0.0.1");
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        // Read back from getsockname so port() and url() give the real port when 0 was asked for.
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ServiceStandIn() { stop(); }
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Replaces any earlier override for the same path, including one from the fixture. It applies
    // to requests whose serve looks it up after this call.
    void force(const std::string& path, Forced forced) {
        std::lock_guard lock(mutex_);
        forced_[path] = std::move(forced);
    }

    // The empty string leaves the fixture's own "AmazonUrl"; see withStorage.
    void setStorage(std::string url) {
        std::lock_guard lock(mutex_);
        storage_ = std::move(url);
    }

    // An empty path falls back to DIR/archives when codeload requests are answered.
    void setArchives(std::filesystem::path folder) {
        std::lock_guard lock(mutex_);
        archives_ = std::move(folder);
    }

    // Returns a copy taken under the lock, so the caller can read it while workers keep appending.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits (up to `limit`) until `count` requests have been logged.
    bool waitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex_);
        // Counts every request since the server started, not only new ones, so a test waiting for
        // its second request passes 2. Returns false when the limit passes first.
        return logged_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }

    // The order matters. Setting stopping_ first lets acceptLoop and delayed serves see it.
    // Shutting down the listening socket wakes accept4 so the acceptor can be joined. Only after
    // that join are workers_ swapped out, so no worker can be added after the swap.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        // Serves waiting out a forced delay stop waiting at once and go on to answer or close.
        wake_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        // The acceptor is joined before fd_ is closed, so accept4 never runs on a closed
        // descriptor.
        if (acceptor_.joinable()) acceptor_.join();
        ::close(fd_);
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
            // Shutting down the open connections makes recv calls blocked in readRequest return,
            // so their workers finish and can be joined.
            for (int c : open_) ::shutdown(c, SHUT_RDWR);
        }
        // Joined outside the lock, because each serve takes mutex_ to remove its socket from
        // open_.
        for (auto& t : workers) t.join();
    }

private:
    // Lowers each byte through unsigned char, which keeps std::tolower defined for bytes above
    // 127.
    static std::string lower(std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Each accepted socket is recorded in open_ and given a worker under the same lock that stop
    // takes. Either stop finds the worker in workers_, or this loop sees stopping_ and closes the
    // socket itself.
    void acceptLoop() {
        for (;;) {
            // Blocks until a connection arrives or until stop shuts down fd_, which makes the call
            // fail.
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex_);
            if (stopping_) {
                if (c >= 0) ::close(c);
                return;
            }
            if (c < 0) continue;
            open_.push_back(c);
            workers_.emplace_back([this, c] { serve(c); });
        }
    }

    // Reads until the blank line that ends the header, parses the request line and header fields,
    // then reads the body up to Content-Length. Returns false when the peer closes or a receive
    // fails before either point is reached.
    bool readRequest(int c, Request& r) {
        std::string data;
        char buffer[8192];
        size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
        }
        std::istringstream head(data.substr(0, headerEnd));
        std::string line;
        std::getline(head, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream first(line);
        // "GET /v2/x?y=1 HTTP/1.1" gives method "GET" and target "/v2/x?y=1"; the protocol version
        // is not kept.
        first >> r.method >> r.target;
        size_t length = 0;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            auto colon = line.find(':');
            // Lines without a colon are skipped and do not appear in the headers.
            if (colon == std::string::npos) continue;
            // Leading spaces of the value are dropped, while trailing ones are kept.
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers.emplace_back(line.substr(0, colon), value);
            // When the field appears twice, the last one sets the length. Without the field the
            // body is only what arrived together with the header.
            if (lower(line.substr(0, colon)) == "content-length") length = std::stoul(value);
        }
        // Bytes that came in the same reads as the header already form the start of the body.
        r.body = data.substr(headerEnd + 4);
        while (r.body.size() < length) {
            ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            r.body.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // The JSON line is built outside the lock. Under the lock, the log file is reopened for
    // appending on each request, so lines from concurrent workers never interleave. The request is
    // stored and waiters are woken under that same lock.
    void log(const Request& r) {
        ordered_json headers = ordered_json::array();
        for (const auto& [n, v] : r.headers) headers.push_back({n, v});
        ordered_json line = {{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}};
        std::lock_guard lock(mutex_);
        if (!logPath_.empty()) {
            std::ofstream out(logPath_, std::ios::app);
            out << json::dump(line) << "\n";
        }
        requests_.push_back(r);
        logged_.notify_all();
    }

    // What serve sends: status, body, Content-Type, and extra header fields written after the
    // fixed ones. Defaults are 200 and JSON.
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "application/json; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // The body is the dumped JSON text, with no extra header fields.
    static Answer jsonAnswer(int status, const ordered_json& body) {
        return {status, json::dump(body), "application/json; charset=utf-8", {}};
    }
    // unexpected("content type") answers 400 with Message "unexpected request: content type".
    static Answer unexpected(const std::string& what) {
        return jsonAnswer(400, {{"Status", 400}, {"Message", "unexpected request: " + what}});
    }

    // Runs on its own thread and handles exactly one request, always with Connection: close.
    // Logging comes before the override lookup, so closed and delayed requests still show in
    // requests(). The override is copied out under the lock, so a concurrent force cannot change
    // it mid-answer.
    void serve(int c) {
        Request r;
        bool ok = readRequest(c, r);
        if (ok) {
            log(r);
            std::optional<Forced> forced;
            {
                std::lock_guard lock(mutex_);
                if (auto it = forced_.find(r.path()); it != forced_.end()) forced = it->second;
            }
            // Waits on wake_ rather than sleeping, so stop cuts the delay short.
            if (forced && forced->delayMs > 0) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(forced->delayMs), [&] { return stopping_; });
            }
            if (!forced || !forced->close) {
                Answer a = answer(r);
                // The route's answer is built first and then overridden. A forced status 500
                // without a body keeps the route's JSON body under status 500.
                if (forced) {
                    if (forced->status) a.status = *forced->status;
                    if (forced->body) a.body = *forced->body;
                    for (const auto& h : forced->headers) a.headers.push_back(h);
                }
                std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Stand-in\r\nContent-Type: " + a.type +
                                  "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
                for (const auto& [n, v] : a.headers) out += n + ": " + v + "\r\n";
                out += "\r\n" + a.body;
                size_t sent = 0;
                while (sent < out.size()) {
                    // MSG_NOSIGNAL makes a peer that has gone away give an error here instead of
                    // SIGPIPE ending the process.
                    ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
        }
        ::shutdown(c, SHUT_WR);
        {
            // The socket leaves open_ before it is closed, so stop never shuts down a descriptor
            // number the kernel may already have given to another connection.
            std::lock_guard lock(mutex_);
            std::erase(open_, c);
        }
        ::close(c);
    }

    // ---- The documented requests ------------------------------------------------------------

    // The form's fields in order, decoded; nothing when the body is not a form of exactly `names`.
    static std::optional<std::vector<std::string>> formFields(const Request& r, const std::vector<std::string>& names,
                                                             std::string& why) {
        // The body must be "n1=v1&n2=v2" with exactly the given names in that order, and each
        // value is percent-decoded. With names {"usernameoremail","password"}, the body
        // "usernameoremail=a%40b&password=x" gives {"a@b","x"}, while
        // "password=x&usernameoremail=a" fails at field 1. The content type is compared exactly,
        // so a "; charset=" suffix is rejected. Each failure sets why and returns nothing.
        if (r.method != "POST") return why = "method " + r.method, std::nullopt;
        auto type = r.header("content-type");
        if (!type || *type != "application/x-www-form-urlencoded") return why = "content type", std::nullopt;
        std::vector<std::string> values;
        size_t start = 0, index = 0;
        // The <= test splits an empty body, or a trailing '&', into a last empty piece. That piece
        // has no '=' and fails, so an empty form never matches.
        while (start <= r.body.size()) {
            size_t end = r.body.find('&', start);
            if (end == std::string::npos) end = r.body.size();
            std::string piece = r.body.substr(start, end - start);
            auto eq = piece.find('=');
            if (index >= names.size() || eq == std::string::npos || piece.substr(0, eq) != names[index])
                return why = "form field " + std::to_string(index + 1), std::nullopt;
            auto value = percentDecode(piece.substr(eq + 1));
            if (!value) return why = "form value of " + names[index], std::nullopt;
            values.push_back(*value);
            ++index;
            start = end + 1;
        }
        // Reached when the body ends with fewer fields than names.
        if (index != names.size()) return why = "form fields", std::nullopt;
        return values;
    }

    // The query's values in order of `names`, decoded.
    static std::optional<std::vector<std::string>> queryFields(const Request& r, const std::vector<std::string>& names,
                                                              std::string& why) {
        // The query is checked as if it were a form body, so the same order and decoding rules
        // apply. "page=2" with names {"page"} gives {"2"}, and a missing query fails on field 1.
        if (r.method != "GET") return why = "method " + r.method, std::nullopt;
        Request asForm = r;
        asForm.method = "POST";
        asForm.body = r.query();
        asForm.headers = {{"content-type", "application/x-www-form-urlencoded"}};
        return formFields(asForm, names, why);
    }

    // Three header fields are needed: Accept exactly "application/json", Authorization exactly
    // "JsonWebToken token", and an Authorization-Token equal to some account's "token". The
    // returned pointer points into data_, which nothing changes after construction.
    const ordered_json* accountByToken(const Request& r) const {
        if (r.header("Accept") != "application/json" || r.header("Authorization") != "JsonWebToken token") return nullptr;
        auto token = r.header("Authorization-Token");
        if (!token) return nullptr;
        for (const auto& a : data_["accounts"])
            if (a.value("token", "") == *token) return &a;
        return nullptr;
    }

    // Checks run in this order: "/files/", the two archive path shapes, the fixed service paths,
    // the port service, then the publishing paths, and finally a JSON 404. Some routes report
    // failure as HTTP 200 with a "Status" field in the body, others with the HTTP status itself,
    // and callers see exactly what each branch returns.
    Answer answer(const Request& r) {
        const std::string path = r.path();
        std::string why;
        if (path.rfind("/files/", 0) == 0) return file(r);
        if (auto archive = archiveAnswer(r)) return *archive;
        // Signs in with the first account whose email or username equals the first field and whose
        // password equals the second. A wrong pair gets HTTP 200 with Status 401.
        if (path == "/v2/applicationauthentication") {
            auto f = formFields(r, {"usernameoremail", "password", "machineCode", "machineName"}, why);
            if (!f) return unexpected(why);
            for (const auto& a : data_["accounts"])
                if ((a["email"] == (*f)[0] || a["username"] == (*f)[0]) && a["password"] == (*f)[1])
                    return jsonAnswer(200, {{"Status", 200}, {"Message", "Signed in"}, {"Token", a["token"]},
                                            {"Username", a["username"]}, {"UserId", a["userId"]},
                                            {"AmazonBucket", a["amazonBucket"]}, {"AmazonUrl", a["amazonUrl"]},
                                            {"Avatar", a["avatar"]}});
            return jsonAnswer(200, {{"Status", 401}, {"Message", "The e-mail address or password is wrong"}});
        }
        // Conflicts are checked only against fixture accounts, and nothing is stored, so repeating
        // a successful signup succeeds again. The credentials returned are fixed values, with the
        // token and id built from the user name.
        if (path == "/v2/signup") {
            auto f = formFields(r, {"username", "email", "fullname", "avatar", "password", "machineCode", "machineName"}, why);
            if (!f) return unexpected(why);
            for (const auto& a : data_["accounts"])
                if (a["username"] == (*f)[0] || a["email"] == (*f)[1])
                    return jsonAnswer(409, {{"Status", 409}, {"Message", "That user name or e-mail address is taken"}});
            return jsonAnswer(200, {{"Status", 200}, {"UserToken", "T-" + (*f)[0]}, {"Username", (*f)[0]},
                                    {"Id", "users/" + (*f)[0]}, {"AccessKeyId", "AKSTANDIN"},
                                    {"SecretAccessKey", "SKSTANDIN"}, {"Token", "STSTANDIN"},
                                    {"AmazonBucket", "standin-bucket"}});
        }
        // Both paths share one branch, with a single form field named after the account key it is
        // compared with.
        if (path == "/v2/validateusername" || path == "/v2/validateemail") {
            const std::string key = path == "/v2/validateusername" ? "username" : "email";
            auto f = formFields(r, {key}, why);
            if (!f) return unexpected(why);
            for (const auto& a : data_["accounts"])
                if (a[key] == (*f)[0]) return jsonAnswer(200, {{"Status", 409}, {"Message", "Already taken"}});
            return jsonAnswer(200, {{"Status", 200}, {"Message", "Available"}});
        }
        if (path == "/v2/resetpassword") {
            auto f = formFields(r, {"usernameoremail"}, why);
            if (!f) return unexpected(why);
            for (const auto& a : data_["accounts"])
                if (a["username"] == (*f)[0] || a["email"] == (*f)[0])
                    return jsonAnswer(200, {{"Status", 200}, {"Message", "We have sent you an e-mail"}});
            return jsonAnswer(200, {{"Status", 404}, {"Message", "We do not know that account"}});
        }
        // Only a plain GET with no query and no body is accepted; the reply's Message is the
        // account's "accountUrl".
        if (path == "/v2/applicationaccount") {
            if (r.method != "GET" || !r.query().empty() || !r.body.empty()) return unexpected("account request");
            const ordered_json* a = accountByToken(r);
            if (!a) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            return jsonAnswer(200, {{"Status", 200}, {"Message", (*a)["accountUrl"]}});
        }
        // The query is either "type=T&page=P" or "page=P", and T must be private, shared or
        // favourites. The reply echoes the type ("" when untyped) and the page, and always lists
        // the fixture's whole "boilerplates" array whatever type or page was asked for;
        // "type=shared&page=3" gives Type "shared" and Page "3".
        if (path == "/v2/getboilerplates") {
            const bool typed = r.query().rfind("type=", 0) == 0;
            auto q = typed ? queryFields(r, {"type", "page"}, why) : queryFields(r, {"page"}, why);
            if (!q) return unexpected(why);
            if (typed && (*q)[0] != "private" && (*q)[0] != "shared" && (*q)[0] != "favourites")
                return unexpected("type");
            if (!accountByToken(r)) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            return jsonAnswer(200, {{"Status", 200}, {"Type", typed ? (*q)[0] : ""}, {"Page", q->back()},
                                    {"Boilerplates", data_.value("boilerplates", ordered_json::array())}});
        }
        // Both paths need the id of a fixture boilerplate. logboilerplate only confirms, while
        // addremovefavourite toggles favourites_ under the lock: the first call for an id adds it
        // and the next one removes it.
        if (path == "/v2/addremovefavourite" || path == "/v2/logboilerplate") {
            auto q = queryFields(r, {"id"}, why);
            if (!q) return unexpected(why);
            if (!accountByToken(r)) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            bool known = false;
            for (const auto& b : data_.value("boilerplates", ordered_json::array()))
                if (b.value("id", "") == (*q)[0]) known = true;
            if (!known) return jsonAnswer(200, {{"Status", 404}, {"Message", "No such boilerplate"}});
            if (path == "/v2/logboilerplate") return jsonAnswer(200, {{"Status", 200}, {"Message", "Logged"}});
            std::lock_guard lock(mutex_);
            auto it = std::find(favourites_.begin(), favourites_.end(), (*q)[0]);
            if (it == favourites_.end()) {
                favourites_.push_back((*q)[0]);
                return jsonAnswer(200, {{"Status", 200}, {"Message", "Favourited added"}});
            }
            favourites_.erase(it);
            return jsonAnswer(200, {{"Status", 200}, {"Message", "Favourite removed"}});
        }
        if (path == "/v2/getuserservicebyname") {
            auto q = queryFields(r, {"serviceName"}, why);
            if (!q) return unexpected(why);
            const ordered_json* a = accountByToken(r);
            if (!a) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            // Copied with a default, so an account without "services" yields an empty object and
            // the 404 below.
            const ordered_json services = a->value("services", ordered_json::object());
            if (!services.contains((*q)[0])) return jsonAnswer(404, {{"Status", 404}, {"Message", "No such service"}});
            const auto& s = services[(*q)[0]];
            return jsonAnswer(200, {{"<ApiKey>k__BackingField", s.value("key", "")},
                                    {"<GlobalCertificate>k__BackingField", s.value("certificate", "")}});
        }
        // Needs a page number and per_page 100, GitHub's Accept value, and neither of the
        // service's authorization fields. The body of DIR/github/page-N.json is returned as it is.
        // A page that is not all digits, or one without a file, gets 404.
        if (path == "/gh/orgs/TeamVantrelBoilerplates/repos") {
            auto q = queryFields(r, {"page", "per_page"}, why);
            if (!q || (*q)[1] != "100") return unexpected(q ? "per_page" : why);
            if (r.header("Accept") != "application/vnd.github.v3+json" || r.header("Authorization") ||
                r.header("Authorization-Token"))
                return unexpected("GitHub headers");
            auto page = json::parseFile(fixtures_ / "github" / ("page-" + (*q)[0] + ".json"));
            if ((*q)[0].find_first_not_of("0123456789") != std::string::npos || !page)
                return jsonAnswer(404, {{"message", "Not Found"}});
            return jsonAnswer(200, *page.value);
        }
        if (path == "/proxy/port") {
            return portService(r);
        }
        // Returns nothing for paths it does not handle, which then fall through to the 404.
        if (auto published = publishAnswer(r)) return *published;
        return jsonAnswer(404, {{"Status", 404}, {"Message", "unexpected request: no such path"}});
    }

    // The query must be exactly four fields in the order shown below. hostports is a comma list of
    // 3 or 6 values whose third and sixth are "0", and auth_token must equal the "key" of any
    // service in any account. Each host triple gets one port: "localhost,8080,0" gives ["40001"],
    // and six values add "40002".
    Answer portService(const Request& r) {
        if (r.method != "GET") return unexpected("method");
        if (r.header("Accept") != "application/json" || r.header("Authorization-Token")) return unexpected("headers");
        // hostports=H,P,0[,H,N,0]&localServer=0&version=4.0&auth_token=K
        const std::string query = r.query();
        std::vector<std::string> pairs;
        for (size_t s = 0; s <= query.size();) {
            size_t e = query.find('&', s);
            if (e == std::string::npos) e = query.size();
            pairs.push_back(query.substr(s, e - s));
            s = e + 1;
        }
        if (pairs.size() != 4 || pairs[0].rfind("hostports=", 0) != 0 || pairs[1] != "localServer=0" ||
            pairs[2] != "version=4.0" || pairs[3].rfind("auth_token=", 0) != 0)
            return unexpected("port query");
        std::vector<std::string> triple;
        // Drops the 10 characters of "hostports=". Pieces are split on raw commas before decoding,
        // so an encoded comma "%2C" stays inside one value.
        std::string hostports = pairs[0].substr(10);
        for (size_t s = 0; s <= hostports.size();) {
            size_t e = hostports.find(',', s);
            if (e == std::string::npos) e = hostports.size();
            auto v = percentDecode(hostports.substr(s, e - s));
            if (!v) return unexpected("host ports");
            triple.push_back(*v);
            s = e + 1;
        }
        if ((triple.size() != 3 && triple.size() != 6) || triple[2] != "0" || (triple.size() == 6 && triple[5] != "0"))
            return unexpected("host ports");
        // Drops the 11 characters of "auth_token=". A key that fails to decode matches no service
        // and gets 401.
        auto key = percentDecode(pairs[3].substr(11));
        bool known = false;
        for (const auto& a : data_["accounts"]) {
            const ordered_json services = a.value("services", ordered_json::object());
            for (const auto& [name, s] : services.items())
                if (key && s.value("key", "") == *key) known = true;
        }
        if (!known) return jsonAnswer(401, {{"message", "Unauthorized"}});
        ordered_json ports = ordered_json::array({"40001"});
        if (triple.size() == 6) ports.push_back("40002");
        // The fixture's "tunnelHostServer" is used when set, and the reply gives ports as strings.
        return jsonAnswer(200, {{"tunnelHostServer", data_.value("tunnelHostServer", "tunnel.example.test")},
                                {"port", ports}});
    }

    // A project id the stand-in knows: one of the fixture's "published" or one it completed.
    bool knownProject(const std::string& id) {
        // Fixture records are read without the lock because data_ is fixed, while ids completed
        // during the run are checked under it.
        for (const auto& p : data_.value("published", ordered_json::array()))
            if (p.value("Id", "") == id) return true;
        std::lock_guard lock(mutex_);
        return pushed_.count(id) > 0;
    }

    // Only object replies get the key, and it overwrites any fixture "AmazonUrl" whenever storage_
    // is set.
    ordered_json withStorage(ordered_json reply) {
        std::lock_guard lock(mutex_);
        if (!storage_.empty() && reply.is_object()) reply["AmazonUrl"] = storage_;
        return reply;
    }

    // UTC with whole seconds in the form YYYY-MM-DDTHH:MM:SSZ, 20 characters, which fits the
    // 32-byte buffer.
    static std::string nowAsJsonDate() {
        const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return text;
    }

    std::optional<Answer> publishAnswer(const Request& r) {
        const std::string path = r.path();
        std::string why;
        // The form is checked before sign-in, so a malformed form gets 400 even without a token.
        if (path == "/v2/publish" || path == "/v2/completepublish") {
            const bool publish = path == "/v2/publish";
            auto f = publish ? formFields(r, {"name", "description", "id", "domain", "password"}, why)
                             : formFields(r, {"name", "id"}, why);
            if (!f) return unexpected(why);
            if (!accountByToken(r)) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            if (publish) {
                ordered_json reply = withStorage(data_.value("publish", ordered_json::object()));
                // The form's id is used, or the fixture reply's "Id" when the form's is empty.
                // With fixture Id "p1" and an empty form id, the reply's Id is "p1", and
                // LastPushDateTime appears only when "p1" was completed earlier in this run.
                const std::string id = (*f)[2].empty() ? reply.value("Id", "") : (*f)[2];
                reply["Id"] = id;
                std::lock_guard lock(mutex_);
                if (auto it = pushed_.find(id); it != pushed_.end()) reply["LastPushDateTime"] = it->second;
                return jsonAnswer(200, reply);
            }
            // A completion without an id is refused as HTTP 400 and records nothing.
            if ((*f)[1].empty()) return jsonAnswer(400, {{"Status", 400}, {"Message", "No project id"}});
            std::lock_guard lock(mutex_);
            // Each completion overwrites the id's time and makes the id known to knownProject.
            pushed_[(*f)[1]] = nowAsJsonDate();
            return jsonAnswer(200, {{"Status", 200}, {"Message", "Published"}});
        }
        // All three take the id in the query, by GET with no body. downloadPublished needs the
        // form content type, and the other two need it absent.
        if (path == "/v2/getprojecturl" || path == "/v2/deletepublished" || path == "/v2/downloadPublished") {
            auto q = queryFields(r, {"id"}, why);
            if (!q) return unexpected(why);
            if (!r.body.empty()) return unexpected("a body");
            // A missing header gives false, since an empty optional never equals a string.
            const bool typed = r.header("content-type") == std::optional<std::string>("application/x-www-form-urlencoded");
            if (typed != (path == "/v2/downloadPublished")) return unexpected("content type");
            if (!accountByToken(r)) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            if (!knownProject((*q)[0])) return jsonAnswer(404, {{"Status", 404}, {"Message", "No such project"}});
            if (path == "/v2/getprojecturl")
                return jsonAnswer(200, {{"Status", 200},
                                        {"Message", data_.value("projectUrlBase", "https://sites.example.test/") + (*q)[0]}});
            if (path == "/v2/deletepublished") return jsonAnswer(200, {{"Status", 200}, {"Message", "Deleted"}});
            return jsonAnswer(200, withStorage(data_.value("download", ordered_json::object())));
        }
        if (path == "/v2/getpublished") {
            auto q = queryFields(r, {"page"}, why);
            if (!q) return unexpected(why);
            if (!accountByToken(r)) return jsonAnswer(401, {{"Status", 401}, {"Message", "Please sign in"}});
            const ordered_json all = data_.value("published", ordered_json::array());
            // "publishedPageSize" pages the records; without it page 1 holds them all.
            const size_t pageSize = data_.value("publishedPageSize", size_t(0));
            // Without a page size, or with a page that is not all digits, TotalRecords counts all
            // records and Projects holds all of them for page "1" and none for any other page.
            if (pageSize == 0 || (*q)[0].empty() || (*q)[0].find_first_not_of("0123456789") != std::string::npos)
                return jsonAnswer(200, {{"TotalRecords", all.size()},
                                        {"Projects", (*q)[0] == "1" ? all : ordered_json::array()}});
            // With 5 records and a page size of 2, page 3 covers indices 4 to 5 and returns the
            // one record at index 4. Page 4 and page 0 both return an empty slice.
            const size_t page = std::stoul((*q)[0]);
            ordered_json slice = ordered_json::array();
            for (size_t i = page == 0 ? all.size() : (page - 1) * pageSize; i < all.size() && i < page * pageSize; ++i)
                slice.push_back(all[i]);
            return jsonAnswer(200, {{"TotalRecords", all.size()}, {"Projects", slice}});
        }
        return std::nullopt;
    }

    // Splits the path after its leading slash. "/a/b/archive/master.zip" gives
    // ["a","b","archive","master.zip"], "/" gives [""], and a trailing slash adds an empty last
    // segment.
    static std::vector<std::string> segments(const std::string& path) {
        std::vector<std::string> parts;
        for (size_t s = 1; s <= path.size();) {
            size_t e = path.find('/', s);
            if (e == std::string::npos) e = path.size();
            parts.push_back(path.substr(s, e - s));
            s = e + 1;
        }
        return parts;
    }

    // Owner and repository names must be non-empty, not "." or "..", and free of '%', so each
    // names exactly one folder and one file inside the archives folder. The first shape redirects
    // to the second, which serves the zip.
    std::optional<Answer> archiveAnswer(const Request& r) {
        const auto parts = segments(r.path());
        auto plain = [](const std::string& name) {
            return !name.empty() && name != "." && name != ".." && name.find('%') == std::string::npos;
        };
        if (parts.size() == 4 && parts[2] == "archive" && parts[3] == "master.zip" && plain(parts[0]) && plain(parts[1])) {
            if (r.method != "GET") return unexpected("method");
            // The Location is a path on this same server, and the body is empty.
            return Answer{302, "", "text/html; charset=utf-8",
                          {{"Location", "/codeload/" + parts[0] + "/" + parts[1] + "/zip/master"}}};
        }
        if (parts.size() == 5 && parts[0] == "codeload" && parts[3] == "zip" && parts[4] == "master" && plain(parts[1]) &&
            plain(parts[2])) {
            std::filesystem::path folder;
            {
                std::lock_guard lock(mutex_);
                // Read under the lock, because setArchives may run while workers answer.
                folder = archives_.empty() ? fixtures_ / "archives" : archives_;
            }
            std::ifstream in(folder / parts[1] / (parts[2] + ".zip"), std::ios::binary);
            // This 404 is plain text, unlike the JSON 404s elsewhere.
            if (!in) return Answer{404, "Not Found", "text/plain; charset=utf-8", {}};
            std::ostringstream bytes;
            bytes << in.rdbuf();
            return Answer{200, bytes.str(), "application/zip", {}};
        }
        return std::nullopt;
    }

    // The part after "/files/" (7 characters) is percent-decoded, so "/files/img%20a.png" reads
    // DIR/files/img a.png and is sent as image/png. A decoded path containing ".." anywhere gets
    // 404. Any other extension is sent as application/octet-stream.
    Answer file(const Request& r) {
        if (r.method != "GET") return unexpected("method");
        auto decoded = percentDecode(r.path().substr(7));
        if (!decoded || decoded->find("..") != std::string::npos) return jsonAnswer(404, {{"message", "Not Found"}});
        std::ifstream in(fixtures_ / "files" / *decoded, std::ios::binary);
        if (!in) return jsonAnswer(404, {{"message", "Not Found"}});
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string type = "application/octet-stream";
        if (decoded->ends_with(".png")) type = "image/png";
        if (decoded->ends_with(".zip")) type = "application/zip";
        if (decoded->ends_with(".json")) type = "application/json";
        return {200, bytes.str(), type, {}};
    }

    std::filesystem::path fixtures_;
    std::filesystem::path logPath_;
    // Empty means DIR/archives.
    std::filesystem::path archives_;
    std::string storage_;
    // Filled by completepublish and read by publish and knownProject, always under mutex_.
    std::map<std::string, std::string> pushed_;  // project id -> time of its last completion
    // Parsed fixture, written only in the constructor, so workers read it without the lock.
    ordered_json data_;
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    // Mutable so the const requests and waitForRequests can still lock it.
    mutable std::mutex mutex_;
    // Notified each time log stores a request.
    mutable std::condition_variable logged_;
    // Notified by stop to cut forced delays short.
    std::condition_variable wake_;
    // Set once by stop and read by acceptLoop and delayed serves under mutex_.
    bool stopping_ = false;
    std::map<std::string, Forced> forced_;
    std::vector<std::string> favourites_;
    // Gains one thread per accepted connection and is emptied only by stop, which joins them all.
    std::vector<std::thread> workers_;
    // Descriptors of connections whose serve has not finished, shut down by stop to unblock their
    // reads.
    std::vector<int> open_;
    // Every request in arrival order, returned by requests() and counted by waitForRequests.
    std::vector<Request> requests_;
};

}  // namespace vantrel::testing
