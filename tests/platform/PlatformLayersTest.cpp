/*
 * Tests platform services against real files, sockets and processes: ManualTimers advanced by
 * hand, QtTimers on the Qt loop, the RecentDocuments list kept as a JSON file, and SingleInstance.
 * SingleInstance listens on a Unix socket so that a second start can hand its folders to the
 * first. TempDir gives each test a fresh folder under /tmp, and runLoopUntil pumps Qt events while
 * a test waits. RawListener puts a silent listener where SingleInstance expects its own, owned by
 * another user through a forked child when asked. Cases that act as another user switch to uid and
 * gid 65534 and run only as root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>

#include "core/Json.h"
#include "platform/RecentDocuments.h"
#include "platform/SingleInstance.h"
#include "platform/Timer.h"

using namespace vantrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/vantrel-shell-XXXXXX";
        // mkdtemp fills in the XXXXXX in place and returns tmpl, which path copies before tmpl
        // goes out of scope.
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(path, ec);
    }
};

// Runs the Qt loop until `done` or about 5 s of waiting for events.
template <class F>
bool runLoopUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checked once more, so a condition met during the last pass still counts.
    return done();
}


constexpr uid_t kNobody = 65534;

// Becomes uid/gid 65534 in a child process; false when that failed.
bool becomeNobody() {
    // Supplementary groups are cleared and the gid set before the uid, because after setresuid to
    // 65534 the process may no longer change its groups or gid.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

sockaddr_un addressOf(const fs::path& where) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path to fit and always ends it with a zero byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", where.c_str());
    return address;
}

// A socket listening at `where` that never answers. Its listen() is made as `listenAs`: by a
// child process of that uid when it is not ours, so the peer credentials a client sees are
// that user's. `received()` takes every waiting connection and returns the bytes sent on them.
class RawListener {
public:
    RawListener(const fs::path& where, uid_t listenAs) {
        // Non-blocking, so received() can accept and read until nothing is waiting, without
        // blocking.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const auto address = addressOf(where);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::chmod(where.c_str(), 0777);
        if (listenAs == ::getuid()) {
            // When the listener is the current user, no child is needed.
            listening_ = ::listen(fd_, 8) == 0;
            return;
        }
        int ready[2];
        // ready carries the child's result back, and hold_ keeps the child alive until the
        // destructor closes the write end.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold_, O_CLOEXEC) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(hold_[1]);
            // The child shares fd_ and calls listen as 65534, so a client's peer credentials,
            // taken when listen is called, are that user's.
            char byte = becomeNobody() && ::listen(fd_, 8) == 0 ? 'y' : 'n';
            [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
            // Blocks until end-of-file, which comes when the parent closes hold_[1] in the
            // destructor.
            n = ::read(hold_[0], &byte, 1);  // until the parent lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold_[0]);
        char byte = 'n';
        // True only when the child wrote 'y'; if no child ran or the child died, the read sees
        // end-of-file and listening_ stays false.
        listening_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~RawListener() {
        ::close(fd_);
        // Closing the write end of hold_ ends the child's read, and waitpid then reaps the child.
        if (child_ > 0) {
            ::close(hold_[1]);
            ::waitpid(child_, nullptr, 0);
        }
    }
    bool ready() const { return bound_ && listening_; }
    std::string received() {
        std::string bytes;
        // On the non-blocking socket accept4 fails once no connection waits, which ends the loop;
        // each accepted socket is closed after it is read.
        for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ::close(c)) {
            char buffer[4096];
            // MSG_DONTWAIT reads only bytes that have already arrived, so a client that sent
            // nothing adds nothing.
            for (ssize_t n; (n = ::recv(c, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) bytes.append(buffer, size_t(n));
        }
        return bytes;
    }

private:
    int fd_ = -1;
    int hold_[2] = {-1, -1};
    pid_t child_ = -1;
    bool bound_ = false;
    bool listening_ = false;
};
}  // namespace

TEST(ManualTimers, FiresInOrderRepeatsAndCancels) {
    ManualTimers timers;
    std::vector<std::string> fired;
    // ManualTimers runs actions only inside advance, on time that the test moves forward by hand.
    auto once = timers.schedule(10s, false, [&] { fired.push_back("once"); });
    auto every = timers.schedule(5s, true, [&] { fired.push_back("every"); });
    auto cancelled = timers.schedule(1s, false, [&] { fired.push_back("cancelled"); });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isValid());
    timers.advance(4s);
    EXPECT_TRUE(fired.empty());
    timers.advance(11s);
    // Advancing to 15 s: every fires at 5 s, then at 10 s once fires ahead of every's second run,
    // and every fires again at 15 s; the cancelled timer never fires.
    EXPECT_EQ(fired, (std::vector<std::string>{"every", "once", "every", "every"}));
    EXPECT_FALSE(once.isValid());
    EXPECT_TRUE(every.isValid());
    every.cancel();
    timers.advance(60s);
    EXPECT_EQ(fired.size(), 4u);
    // Nothing is left once the repeating timer is cancelled and the one-shots have fired.
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(ManualTimers, ActionMayCancelAndScheduleTimers) {
    ManualTimers timers;
    TimerHandle second;
    int secondRuns = 0;
    auto first = timers.schedule(10s, false, [&] {
        // Scheduled from inside a running action, due 10 s after it, at 20 s.
        second = timers.schedule(10s, false, [&] { ++secondRuns; });
    });
    timers.advance(10s);
    EXPECT_TRUE(second.isValid());
    second.cancel();
    timers.advance(30s);
    // Cancelled from outside before its time, it never runs although 30 more seconds pass.
    EXPECT_EQ(secondRuns, 0);
}

TEST(QtTimers, OneShotFiresOnTheLoop) {
    QtTimers timers;
    int runs = 0;
    auto handle = timers.schedule(1ms, false, [&] { ++runs; });
    EXPECT_TRUE(runLoopUntil([&] { return runs == 1; }));
    // A one-shot handle is no longer valid once its action has run.
    EXPECT_FALSE(handle.isValid());
    auto cancelled = timers.schedule(1ms, false, [&] { ++runs; });
    cancelled.cancel();
    auto marker = timers.schedule(5ms, false, [&] { runs += 10; });
    // marker adds 10 at 5 ms, so a total of exactly 11 shows that the cancelled 1 ms timer never
    // added its 1, although its deadline passed first.
    EXPECT_TRUE(runLoopUntil([&] { return runs >= 11; }));
    EXPECT_EQ(runs, 11);
}

TEST(RecentDocuments, NewestFirstUniqueAtMostTen) {
    TempDir dir;
    RecentDocuments recent(dir.path / "d" / "Vantrel" / "recent-documents.json");
    EXPECT_TRUE(recent.list().empty());
    recent.add("/p/site/");
    recent.add("/p/other");
    // "/p/x/../site//" normalises to "/p/site", which moves back to the front, and the relative
    // folder is not added, so two entries remain, newest first.
    recent.add("/p/x/../site//");
    recent.add("relative/folder");
    EXPECT_EQ(recent.list(), (std::vector<std::string>{"/p/site", "/p/other"}));
    for (int i = 0; i < 12; ++i) recent.add("/p/n" + std::to_string(i));
    auto list = recent.list();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), "/p/n11");
    // Twelve more entries push the oldest out: n11 is first and n2 tenth, while n0, n1 and both
    // earlier folders are dropped.
    EXPECT_EQ(list.back(), "/p/n2");
}

// A file that cannot be used reads as empty, but is kept as ".broken" before the next write:
// the entries it held are never lost.
TEST(RecentDocuments, ABrokenFileIsKeptAsideBeforeANewOneIsWritten) {
    TempDir dir;
    const auto file = dir.path / "recent-documents.json";
    const fs::path broken = file.string() + ".broken";
    // Texts the list cannot use: not JSON, a cut-off array, an object in place of an array, and
    // two raw high bytes.
    for (const std::string bad : {"{not json", R"(["/keep/one","/keep/two","/keep/thr)", R"({"a":1})", "\xFF\xFE"}) {
        SCOPED_TRACE(bad);
        std::ofstream(file, std::ios::trunc) << bad;
        RecentDocuments recent(file);
        EXPECT_TRUE(recent.list().empty());
        recent.add("/a");
        EXPECT_EQ(recent.list(), std::vector<std::string>{"/a"});
        std::ifstream kept(broken, std::ios::binary);
        // The ".broken" copy holds the exact bytes of the unusable file, while the file itself now
        // holds only "/a".
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bad);
    }
    // A file that cannot be opened is kept aside too; an empty one is no fault.
    std::ofstream(file, std::ios::trunc) << R"(["/keep/one"])";
    ::chmod(file.c_str(), 0);
    if (::access(file.c_str(), R_OK) != 0) {  // not when the tests run as root
        EXPECT_TRUE(RecentDocuments(file).list().empty());
        // The unreadable file is moved aside when the list is loaded, before any write.
        EXPECT_FALSE(fs::exists(file));
        ::chmod(broken.c_str(), 0600);
        std::ifstream kept(broken);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), R"(["/keep/one"])");
    }
    fs::remove(broken);
    std::ofstream(file, std::ios::trunc) << "";
    EXPECT_TRUE(RecentDocuments(file).list().empty());
    // An empty file reads as an empty list, and nothing is moved aside.
    EXPECT_FALSE(fs::exists(broken));
}

TEST(RecentDocuments, RemoveKeepsTheOthersInOrder) {
    TempDir dir;
    const auto file = dir.path / "recent-documents.json";
    RecentDocuments recent(file);
    for (const char* f : {"/a", "/b", "/c", "/d"}) recent.add(f);
    recent.remove("/b");
    // Removing one folder leaves the rest newest first.
    EXPECT_EQ(recent.list(), (std::vector<std::string>{"/d", "/c", "/a"}));
    const auto written = fs::last_write_time(file);
    recent.remove("/nowhere");
    EXPECT_EQ(fs::last_write_time(file), written) << "nothing written for a folder not listed";
    for (const char* f : {"/d", "/c", "/a"}) recent.remove(f);
    EXPECT_TRUE(recent.list().empty());
}

// A link in the list's place is read, then replaced by the list itself: the file it pointed at
// (a JSON file of the user's elsewhere) keeps every byte. A new list is the user's alone (0600).
TEST(RecentDocuments, ALinkInTheListsPlaceIsReplacedNeverWrittenThrough) {
    TempDir dir;
    const auto target = dir.path / "settings.json";
    const std::string bytes = "[\"/elsewhere\"]\n";  // read as a list of the user's, never written
    std::ofstream(target) << bytes;
    fs::create_directories(dir.path / "d" / "Vantrel");
    const auto file = dir.path / "d" / "Vantrel" / "recent-documents.json";
    fs::create_symlink(target, file);
    RecentDocuments recent(file);
    recent.add("/p/site");
    // The write replaced the link with a regular file instead of writing into the link's target.
    EXPECT_FALSE(fs::is_symlink(file));
    // The entry read through the link stays behind the newly added folder.
    EXPECT_EQ(RecentDocuments(file).list(), (std::vector<std::string>{"/p/site", "/elsewhere"}));
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), bytes);

    const auto fresh = dir.path / "new" / "Vantrel" / "recent-documents.json";
    RecentDocuments(fresh).add("/p/site");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fresh.parent_path().c_str(), &st), 0);
    // Missing parent folders are created 0700, and the list file 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, MessagesAndPaths) {
    struct Case { const char* bytes; bool ok; };
    const Case cases[] = {
        {R"({"open":["/a/b","/c"]})", true},  {R"({"open":[]})", true},      {R"({"open":[""]})", true},
        {R"({"open":["rel/path"]})", false},  {R"({"open":"/a"})", false},   {R"({"open":[1]})", false},
        {R"(["/a"])", false},                 {"garbage", false},
    };
    // Accepted only as an object whose "open" is an array of strings, each of them absolute or
    // empty.
    for (const auto& c : cases) EXPECT_EQ(SingleInstance::parseMessage(c.bytes).has_value(), c.ok) << c.bytes;
    // The same valid object is refused once more than 70 KiB of spaces come before it.
    EXPECT_FALSE(SingleInstance::parseMessage(QByteArray(70 * 1024, ' ') + R"({"open":[]})").has_value());

    // Relative paths are resolved against the given folder and every path is normalised, so
    // "../q/./r/" from /t/p becomes /t/q/r; duplicates are kept.
    EXPECT_EQ(SingleInstance::absolutePaths({"site", "/t/p/site//", "../q/./r/"}, "/t/p"),
              (std::vector<std::string>{"/t/p/site", "/t/p/site", "/t/q/r"}));
}

TEST(SingleInstance, SecondStartHandsItsFoldersToTheFirst) {
    TempDir dir;
    fs::create_directory(dir.path / "run");
    const auto socket = dir.path / "run" / "vantrel" / "instance";
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    std::vector<std::vector<std::string>> received;
    first.onMessage = [&](const std::vector<std::string>& paths) { received.push_back(paths); };
    // The socket's folder did not exist before, and listen created it owner-only (0700).
    EXPECT_EQ(fs::status(socket.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    bool acked = false;
    // The second instance runs on a thread because the first one answers only while this thread
    // pumps the Qt loop.
    std::thread sender([&] {
        SingleInstance second(socket);
        // Delivered means the first instance acknowledged the message.
        acked = second.sendToRunning({"/t/p/site"}) == SingleInstance::Handover::Delivered;
    });
    runLoopUntil([&] { return !received.empty(); });
    sender.join();
    EXPECT_TRUE(acked);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::vector<std::string>{"/t/p/site"});

    // A malformed message is dropped without an acknowledgement.
    QLocalSocket raw;
    raw.connectToServer(QString::fromStdString(socket.string()));
    ASSERT_TRUE(raw.waitForConnected(2000));
    // A relative path makes the message invalid, so the first instance closes the connection
    // without passing it on.
    raw.write("{\"open\":[\"relative\"]}\n");
    raw.flush();
    // The close is seen only by pumping events, and received staying at one entry shows onMessage
    // was not called.
    EXPECT_TRUE(runLoopUntil([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(received.size(), 1u);
}

TEST(SingleInstance, NothingIsSentToASocketThatIsNotTheUsersOwn) {
    // The place of the socket is taken by someone else first (it is under /tmp when there is no
    // runtime folder): the start is refused before a byte is sent, the place not listened in.
    TempDir dir;
    // Decides whether the cases that need another user run.
    const bool root = ::getuid() == 0;
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<fs::path(const fs::path&)> make;  // makes the folder under `base`, returns it
        // The user the RawListener listens as.
        uid_t listener;
    };
    const Case cases[] = {
        {"a folder open to others", false,
         [](const fs::path& base) {
             fs::create_directory(base / "open");
             // Mode 0777: any user may create or replace entries in this folder.
             fs::permissions(base / "open", fs::perms::all);
             return base / "open";
         },
         ::getuid()},
        {"a link to a private folder", false,
         [](const fs::path& base) {
             fs::create_directory(base / "private");
             fs::permissions(base / "private", fs::perms::owner_all);
             // The link's target is private to us, but the path still goes through a link.
             fs::create_directory_symlink(base / "private", base / "link");
             return base / "link";
         },
         ::getuid()},
        {"a folder of another user", true,
         [](const fs::path& base) {
             fs::create_directory(base / "theirs");
             // Others may pass through the folder but only 65534 owns it.
             fs::permissions(base / "theirs", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
             // Giving a folder to another user needs root, which is why this case needs it.
             EXPECT_EQ(::chown((base / "theirs").c_str(), kNobody, kNobody), 0);
             return base / "theirs";
         },
         kNobody},
        {"a private folder of ours with another user listening in it", true,
         [](const fs::path& base) {
             // The folder is ours and private; only the listener's credentials differ.
             fs::create_directory(base / "ours");
             fs::permissions(base / "ours", fs::perms::owner_all);
             return base / "ours";
         },
         kNobody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) continue;  // acting as another user needs root
        // Each case gets its own folder, named by its index in cases.
        const fs::path base = dir.path / std::to_string(&c - cases);
        fs::create_directory(base);
        // 0711, so a process of another uid can reach the socket below it.
        fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const auto socket = c.make(base) / "instance";
        RawListener stranger(socket, c.listener);
        ASSERT_TRUE(stranger.ready());

        SingleInstance second(socket);
        // The handover must be refused as NotOurs, and received() collects whatever arrived on
        // connections the stranger accepted, which must be nothing.
        EXPECT_EQ(second.sendToRunning({"/home/me/Site"}, 200), SingleInstance::Handover::NotOurs);
        EXPECT_EQ(stranger.received(), "");
    }
}

TEST(SingleInstance, TheReceiverDropsAPeerOfAnotherUser) {
    // fork plus becomeNobody need root.
    if (::getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    TempDir dir;
    // 0711, so 65534 can pass into the temporary folder.
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const auto socket = dir.path / "vantrel" / "instance";
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    std::vector<std::vector<std::string>> received;
    first.onMessage = [&](const std::vector<std::string>& paths) { received.push_back(paths); };
    // Opened up so that the other user reaches the socket at all.
    fs::permissions(socket.parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(socket, fs::perms::all);

    // The child's status: 0 the connection was ended without a reply, 1 a reply came, 2 no
    // connection, 3 neither reply nor end.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit status 2 when the child could not become 65534.
        if (!becomeNobody()) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const auto address = addressOf(socket);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        const char message[] = "{\"open\":[\"/tmp/theirs\"]}\n";
        // sizeof message - 1 leaves out the terminating zero byte.
        if (::write(fd, message, sizeof message - 1) != ssize_t(sizeof message - 1)) ::_exit(2);
        pollfd p{fd, POLLIN, 0};
        char byte;
        // Waits up to 4 s; POLLIN is reported both for a reply byte and for end-of-file, and read
        // tells them apart.
        if (::poll(&p, 1, 4000) != 1) ::_exit(3);
        ::_exit(::read(fd, &byte, 1) == 1 ? 1 : 0);
    }
    int status = -1;
    bool ended = false;
    // The Qt loop keeps running so the first instance can take and drop the connection, while
    // waitpid with WNOHANG checks the child. ended latches success, since a second waitpid on a
    // reaped child would fail.
    EXPECT_TRUE(runLoopUntil([&] { return ended = ended || ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: not connected, 3: left hanging";
    // One more pass delivers any message still pending before received is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}

TEST(SingleInstance, StaleSocketIsReplacedAndAnUnsafeFolderRefused) {
    TempDir dir;
    const auto folder = dir.path / "vantrel";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // A regular file in the socket's place stands for one left from an earlier run.
    std::ofstream(folder / "instance") << "left over";
    SingleInstance stale(folder / "instance");
    // Nothing listens on the leftover file, so it is NoInstance, and listen then replaces the file
    // with its own socket.
    EXPECT_EQ(stale.sendToRunning({"/x"}, 200), SingleInstance::Handover::NoInstance);
    EXPECT_TRUE(stale.listen());

    const auto open = dir.path / "shared";
    fs::create_directory(open);
    // A folder open to all users is refused for listening.
    fs::permissions(open, fs::perms::all);
    SingleInstance unsafe(open / "instance");
    EXPECT_FALSE(unsafe.listen());

    fs::create_directory_symlink(folder, dir.path / "link");
    // A path through a link to an otherwise acceptable folder is refused too.
    SingleInstance linked(dir.path / "link" / "instance");
    EXPECT_FALSE(linked.listen());
}
