/*
 * Exercises Utilities' file, text, port and formatting helpers against real folders, sockets and
 * environment variables. ScratchTree makes a private folder with mkdtemp, writes files into it
 * along with their parent folders, and removes it on destruction, so each test starts from an
 * empty tree. UpdatedFileTimes builds on it: SetUp back-dates four files and runs
 * updateAllFileTimes once, and its tests only inspect the result. Tests that check printed
 * messages capture stderr around one call and strip it with plainLog before comparing.
 */
#include <gtest/gtest.h>
#include "LogText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <zlib.h>

#include "platform/AppFolders.h"
#include "core/Utilities.h"

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// A private scratch folder, removed again after the test.
class ScratchTree {
public:
    ScratchTree() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-utilities.XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in place, so the buffer must be writable and
        // afterwards holds the created path; a failure throws so no test writes under an unset
        // path.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchTree() {
        // The error_code overload reports failure in ec instead of throwing from a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Creates missing parent folders and writes in binary mode, so NUL and '\r' bytes are stored
    // unchanged; the stream closes at the end of the statement, before the path is returned.
    fs::path write(const fs::path& relative, std::string_view bytes) const {
        fs::path file = path_ / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    fs::path path_;
};

struct timespec modificationTime(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mtim;
}

}  // namespace

// Divides by 1024 only while the value is above 1024: 1024 stays "1024.00B", 1025 becomes
// "1.00KB", and 1048576 stops at "1024.00KB" after one division.
TEST(Utilities, ByteSizedDividesWhileAbove1024) {
    const std::pair<double, const char*> cases[] = {
        {0, "0.00B"},
        {500, "500.00B"},
        {1024, "1024.00B"},
        {1025, "1.00KB"},
        {1536, "1.50KB"},
        {1048576, "1024.00KB"},
        {1572864, "1.50MB"},
        {3.5 * 1024 * 1024 * 1024, "3.50GB"},
        {1536.0 * 1024 * 1024 * 1024 * 1024, "1536.00TB"},  // no unit after TB
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(Utilities::byteSized(bytes), want) << bytes;
}

// Lower-cases, drops punctuation, spells accented and Cyrillic letters in ASCII, turns each run of
// white space into one '-', and cuts at 15 characters; a '-' from a blank at the cut is dropped, a
// '-' from the text is kept.
TEST(Utilities, SlugifyKeepsFifteenAsciiCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"Hello World", "hello-world"},
        {"What's up?! (again)", "whats-up-again"},
        {"Café au lait", "cafe-au-lait"},
        {"Привет мир", "privet-mir"},
        {"snake_case-and-dash", "snake_case-and-"},
        {"a \t\n  b", "a-b"},
        {"  padded  ", "padded"},
        {"A Very Long Title For The Blog", "a-very-long-tit"},  // 30 characters
        {"abcdefghijklmn opqrst", "abcdefghijklmn"},             // blank at the cut
        {"!!!", ""},
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Utilities::slugify(text), want) << text;
}

TEST(Utilities, MIMETypeForExtension) {
    // The extension is matched without its dot and in any case; unknown ones, a leading dot and
    // the empty text give "application/octet-stream".
    const std::pair<const char*, const char*> cases[] = {
        {"HTML", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css"},
        {"Js", "application/x-javascript"},
        {"svgz", "image/svg+xml"},
        {"jpe", "image/jpeg"},
        {"woff", "application/x-font-woff"},
        {"xlw", "application/vnd.ms-excel"},
        {"m", "text/plain"},
        {"exe", "application/octet-stream"},
        {"zip", "application/zip"},
        {"json", "application/octet-stream"},
        {"ico", "application/octet-stream"},
        {"map", "application/octet-stream"},
        {"md", "application/octet-stream"},
        {"liquid", "application/octet-stream"},
        {"haml", "application/octet-stream"},
        {"", "application/octet-stream"},
        {".css", "application/octet-stream"},
    };
    for (const auto& [extension, want] : cases) {
        EXPECT_EQ(Utilities::MIMETypeForExtension(extension), want) << extension;
    }
}

TEST(Utilities, GetMinPathRewritesOnlyTheFileName) {
    // ".min" goes before the final extension only when the file name itself ends in lower-case
    // ".css" or ".js"; folder names don't count, and a name already holding ".min" gets another.
    const std::pair<const char*, const char*> cases[] = {
        {"/site/css/app.css", "/site/css/app.min.css"},
        {"/site/js/app.js", "/site/js/app.min.js"},
        {"/site/app.CSS", "/site/app.CSS"},
        {"/site/app.Js", "/site/app.Js"},
        {"/site/notes.txt", "/site/notes.txt"},
        {"/site/styles.css/app.js", "/site/styles.css/app.min.js"},
        {"/site/a.css.d/b.css", "/site/a.css.d/b.min.css"},
        {"/site/x.css.css", "/site/x.css.min.css"},
        {"/site/app.min.css", "/site/app.min.min.css"},
        {"app.css", "app.min.css"},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(Utilities::getMinPath(path), want) << path;
}

TEST(Utilities, MinifiedCopyNeverReplacesItsSource) {
    ScratchTree folder;
    auto source = folder.write("app.css", "a{}").string();
    // The min path is returned only when it names a file other than the source: upper-case
    // extensions leave the path unchanged, and a min path that links back to the source is
    // refused.
    EXPECT_EQ(Utilities::minPathDistinctFromSource(source), (folder.path() / "app.min.css").string());
    EXPECT_FALSE(Utilities::minPathDistinctFromSource(folder.write("APP.CSS", "a{}").string()));
    EXPECT_FALSE(Utilities::minPathDistinctFromSource(folder.write("a.txt", "x").string()));

    auto linked = folder.write("lib.js", "x");
    fs::create_symlink(linked, folder.path() / "lib.min.js");
    EXPECT_FALSE(Utilities::minPathDistinctFromSource(linked.string()));
}

TEST(Utilities, HasPrefixFromArrayIgnoresCase) {
    struct Case { const char* text; std::vector<std::string> prefixes; bool want; };
    // Comparison ignores case beyond ASCII too; an empty prefix, an empty list and an empty text
    // give false here.
    const Case cases[] = {
        {"/Assets/a.png", {"/assets"}, true},
        {"/assets/a.png", {"/img", "/ASSETS/A"}, true},
        {"/ÜBER/x", {"/über"}, true},
        {"/x", {"/xy"}, false},
        {"/x", {""}, false},
        {"/x", {}, false},
        {"", {"/"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Utilities::hasPrefixFromArray(c.text, c.prefixes), c.want) << c.text;
}

TEST(Utilities, EscapeForAQuotedStylesheetString) {
    // Both '/' and '\' come out as two backslashes, quotes get one, and each break, whether CRLF,
    // LF or a lone CR, becomes " \A ".
    const std::pair<const char*, const char*> cases[] = {
        {"a/b", R"(a\\b)"},
        {R"(a\b)", R"(a\\b)"},
        {R"(say "hi")", R"(say \"hi\")"},
        {"it's", R"(it\'s)"},
        {"a\r\nb\nc\rd", R"(a \A b \A c \A d)"},
        {"\n\r", R"( \A  \A )"},  // a carriage return after a line feed is a break of its own
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Utilities::escape(text), want) << text;
}

TEST(Utilities, StringWithContentsOfFileFallsBackThroughEncodings) {
    ScratchTree folder;
    // A byte-order mark selects UTF-16 of either order or is dropped for UTF-8; otherwise
    // well-formed UTF-8 is kept and each byte outside it, including encoded surrogates and
    // overlong or too high sequences, is read alone as Latin 1.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xE9", "café"},                                  // not UTF-8: ISO Latin 1
        {"caf\xC3\xA9 \xE2\x9C\x93", "café ✓"},               // UTF-8
        {"\xEF\xBB\xBFhi", "hi"},                             // UTF-8 with a byte-order mark
        {std::string("\xFF\xFEh\0\xE9\0", 6), "hé"},          // UTF-16 little-endian
        {std::string("\xFE\xFF\0h\0\xE9", 6), "hé"},          // UTF-16 big-endian
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},         // an encoded surrogate is not UTF-8
        // One stray byte changes only itself: UTF-8 around it stays, the byte reads as Latin 1.
        {"caf\xC3\xA9 \x93q\x94", "caf\xC3\xA9 \xC2\x93q\xC2\x94"},
        {"\xE2\x9C\x93 caf\xE9 \xF0\x9F\x98\x80", "\xE2\x9C\x93 caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xC3\xA9\xC3", "\xC3\xA9\xC3\x83"},                      // a sequence cut short at the end
        {"\xC0\xAF\xF4\x90\x80\x80\xC3\xA9", "\xC3\x80\xC2\xAF\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\xC3\xA9"},  // overlong, too high
        {"\xEF\xBB\xBF" "caf\xC3\xA9\xFF", "caf\xC3\xA9\xC3\xBF"},              // a byte-order mark, then a stray byte
        {"", ""},
    };
    int n = 0;
    for (const auto& [bytes, want] : cases) {
        auto file = folder.write("f" + std::to_string(n++), bytes);
        EXPECT_EQ(Utilities::stringWithContentsOfFile(file), want) << file;
    }
}

TEST(Utilities, StringWithContentsOfFileReadsNothingFromNonFiles) {
    ScratchTree folder;
    EXPECT_EQ(Utilities::stringWithContentsOfFile(folder.path() / "missing.txt"), "");
    // A missing path and a folder both give the empty text.
    EXPECT_EQ(Utilities::stringWithContentsOfFile(folder.path()), "");
    // A FIFO would block a plain read for ever.
    auto fifo = folder.path() / "pipe.css";
    // mkfifo must succeed, or the check below would only test a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Utilities::stringWithContentsOfFile(fifo), "");
}

TEST(Utilities, StringWithContentsOfFileUpToALimitRefusesALargerFile) {
    ScratchTree folder;
    auto ten = folder.write("ten.txt", "0123456789");
    // Exactly the limit is read; one byte over gives nullopt, while a missing file gives "" so
    // callers can tell too large from absent.
    EXPECT_EQ(Utilities::stringWithContentsOfFile(ten, 10), "0123456789");
    EXPECT_EQ(Utilities::stringWithContentsOfFile(ten, 9), std::nullopt);
    EXPECT_EQ(Utilities::stringWithContentsOfFile(folder.path() / "missing.txt", 9), "");
    // A size on disk that says nothing of what a read gives (as for a file that grows after its
    // size was taken): the read itself stops past the limit.
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/status", &st), 0);
    // The premise is checked: this file reports size 0 yet reads non-empty, so only the read
    // itself can enforce the limit.
    ASSERT_EQ(st.st_size, 0);
    EXPECT_NE(Utilities::stringWithContentsOfFile("/proc/self/status", 1 << 20).value_or(""), "");
    EXPECT_EQ(Utilities::stringWithContentsOfFile("/proc/self/status", 10), std::nullopt);
}

TEST(Utilities, GetAllFilesWalksVisibleFoldersOnly) {
    ScratchTree folder;
    auto top = folder.write("top.css", "");
    auto upper = folder.write("a/UPPER.CSS", "");
    auto deep = folder.write("a/b/c/deep.scss", "");
    folder.write("a/notes.txt", "");
    folder.write("a/.hidden.css", "");
    folder.write(".git/x.css", "");
    folder.write("a/.cache/y.css", "");
    fs::create_directories(folder.path() / "folder.css");
    ScratchTree outside;
    outside.write("linked.css", "");
    fs::create_directory_symlink(outside.path(), folder.path() / "link");
    auto linkedFile = folder.path() / "alias.css";
    fs::create_symlink(top, linkedFile);

    // Expected: files under visible folders whose extension matches in any case, and a link to a
    // file under the link's own name; hidden files, hidden folders, a folder named like a
    // stylesheet, a text file and a linked folder are left out.
    auto found = Utilities::getAllFiles(folder.path(), {"css", "scss"});
    // Sorted on both sides because walk order is not checked.
    std::sort(found.begin(), found.end());
    std::vector<std::string> want = {linkedFile.string(), upper.string(), deep.string(), top.string()};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
}

TEST(Utilities, GetAllFilesListsAFileOnceForEachExtensionGiven) {
    ScratchTree folder;
    folder.write("top.css", "");
    auto deep = folder.write("a/b/c/deep.scss", "");
    // Each extension given yields its own match, so a repeated one lists the file twice; top.css
    // is absent because "css" was not asked for.
    EXPECT_EQ(Utilities::getAllFiles(folder.path(), {"scss", "scss"}),
              (std::vector<std::string>{deep.string(), deep.string()}));
}

TEST(Utilities, GetAllFilesOfAMissingFolderOrOfAFileIsEmpty) {
    ScratchTree folder;
    auto top = folder.write("top.css", "");
    EXPECT_TRUE(Utilities::getAllFiles(folder.path() / "missing", {"css"}).empty());
    // A path to a file, not a folder, is walked as nothing.
    EXPECT_TRUE(Utilities::getAllFiles(top, {"css"}).empty());
}

namespace {

// Three templates and a stylesheet dated 2001, the first template with mode 0640, after
// updateAllFileTimes over their folder.
class UpdatedFileTimes : public ::testing::Test {
protected:
    // One file gets mode 0640 and all four get both times set to old, so a later stat can tell
    // what updateAllFileTimes changed.
    void SetUp() override {
        liquid = folder.write("collections/posts/a.liquid", "x");
        markdown = folder.write("collections/posts/deep/b.MD", "x");
        haml = folder.write("c.haml", "x");
        css = folder.write("d.css", "x");
        ::chmod(liquid.c_str(), 0640);
        for (const auto& file : {liquid, markdown, haml, css}) ::utimensat(AT_FDCWD, file.c_str(), old, 0);
        Utilities::updateAllFileTimes(folder.path());
    }
    ScratchTree folder;
    fs::path liquid, markdown, haml, css;
    // Element 0 is the access time and element 1 the modification time, in the order utimensat
    // takes them.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
};

}  // namespace

TEST_F(UpdatedFileTimes, OnlyTemplatesAreTouched) {
    // Liquid and Markdown files below the folder, upper-case extension included, and the HAML file
    // get a fresh modification time; the stylesheet keeps its old one.
    for (const auto& file : {liquid, markdown, haml}) EXPECT_GT(modificationTime(file).tv_sec, old[1].tv_sec) << file;
    EXPECT_EQ(modificationTime(css).tv_sec, old[1].tv_sec);
    Utilities::updateAllFileTimes(folder.path() / "missing");  // ignored
}

TEST_F(UpdatedFileTimes, AccessTimesAndModesAreKept) {
    // Only the modification time moves: access times stay at the back-dated value and the 0640
    // permission bits survive.
    for (const auto& file : {liquid, markdown, haml}) {
        struct stat info {};
        ::stat(file.c_str(), &info);
        EXPECT_EQ(info.st_atim.tv_sec, old[0].tv_sec) << file;
    }
    struct stat info {};
    ::stat(liquid.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(Utilities, CheckPortReportsAPortInUseWithoutRefusingIt) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Binding port 0 on any address lets the system pick a free port, read back with getsockname;
    // listen keeps it in use.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int held = ntohs(address.sin_port);

    ::testing::internal::CaptureStderr();
    // The listener stays open through the call so the port is busy; checkFreePort still returns it
    // and prints one notice.
    auto chosen = Utilities::checkFreePort(held);
    std::string printed = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    ::close(listener);

    EXPECT_EQ(chosen, held);
    EXPECT_EQ(printed, "The TCP port " + std::to_string(held) + " is in use.\n");
}

TEST(Utilities, CheckFreePortDefaultsAndOutOfRangePorts) {
    // The probe answers 0 for any port it can make a socket for, busy or not.
    EXPECT_EQ(Utilities::checkFreePort(0), 7774);
    // No port falls back to 7774, as 0 does.
    EXPECT_EQ(Utilities::checkFreePort(std::nullopt), 7774);
    // A negative port or one above 65535 falls back to 7000, judged on the whole value, and
    // checkPort answers -1 for 0 and 65536.
    EXPECT_EQ(Utilities::checkFreePort(-5), 7000);
    EXPECT_EQ(Utilities::checkFreePort(65536 + 8080), 7000);  // never truncated to 8080
    EXPECT_EQ(Utilities::checkFreePort(1LL << 40), 7000);
    EXPECT_EQ(Utilities::checkPort(0), -1);
    EXPECT_EQ(Utilities::checkPort(65536), -1);
}

TEST(Utilities, GZipCompressesTheFileAsGzip) {
    ScratchTree folder;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "body { color: red; } /* " + std::to_string(i) + " */\n";
    auto zipped = Utilities::gZip(folder.write("app.min.css", text));
    ASSERT_TRUE(zipped);
    ASSERT_GE(zipped->size(), 10u);
    // 0x1F 0x8B are the two bytes every gzip stream starts with.
    EXPECT_EQ(static_cast<unsigned char>((*zipped)[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>((*zipped)[1]), 0x8B);

    z_stream stream{};
    // Window bits 15 + 16 tell zlib to expect a gzip wrapper rather than a zlib one.
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // 16 spare bytes let one Z_FINISH call hold the whole output; resizing to total_out drops the
    // spare.
    std::string unzipped(text.size() + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(zipped->data());
    stream.avail_in = static_cast<uInt>(zipped->size());
    stream.next_out = reinterpret_cast<Bytef*>(unzipped.data());
    stream.avail_out = static_cast<uInt>(unzipped.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    unzipped.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(unzipped, text);
}

TEST(Utilities, GZipOfAnEmptyFileIsTheEmptyStreamAndOfAMissingOneNothing) {
    ScratchTree folder;
    // An empty minified file is still stored gzip-encoded: it must gunzip to nothing.
    auto zipped = Utilities::gZip(folder.write("empty.css", ""));
    ASSERT_TRUE(zipped);
    z_stream stream{};
    ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    char out[16];
    stream.next_in = reinterpret_cast<Bytef*>(zipped->data());
    stream.avail_in = static_cast<uInt>(zipped->size());
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // A complete stream yields zero bytes and leaves no input unread.
    EXPECT_EQ(stream.total_out, 0u);
    EXPECT_EQ(stream.avail_in, 0u);
    inflateEnd(&stream);
    // A missing file gives no result at all, not an empty stream.
    EXPECT_FALSE(Utilities::gZip(folder.path() / "missing.css"));
}

TEST(Utilities, ColorFromRGBDividesBy255) {
    // Each channel is divided by 255, so 51 gives 0.2, and alpha is 1.0 when not given.
    EXPECT_EQ(Utilities::colorFromRGB(255, 0, 51), (RGBAColor{1.0, 0.0, 0.2, 1.0}));
    auto half = Utilities::colorFromRGB(0, 0, 0, 51);
    EXPECT_DOUBLE_EQ(half.alpha, 0.2);
}

TEST(Utilities, JsonDatesRoundTripInUtc) {
    // Parsing accepts 'Z', ±hh:mm and ±hhmm offsets, missing seconds, and a bare date as midnight;
    // fractions are cut to milliseconds, so .7891234 prints .789, and output is in UTC. An
    // impossible day or hour, or trailing text, gives nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"2014-05-01T12:34:56.789Z", "2014-05-01T12:34:56.789Z"},
        {"2014-05-01T14:34:56+02:00", "2014-05-01T12:34:56.000Z"},
        {"2014-05-01T10:04:56-0230", "2014-05-01T12:34:56.000Z"},
        {"2014-05-01T12:34:56.7891234Z", "2014-05-01T12:34:56.789Z"},
        {"2014-05-01T12:34Z", "2014-05-01T12:34:00.000Z"},
        {"2014-05-01", "2014-05-01T00:00:00.000Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
        {"", nullptr},
        {"yesterday", nullptr},
        {"2014-02-30T00:00:00Z", nullptr},
        {"2014-05-01T25:00:00Z", nullptr},
        {"2014-05-01T12:34:56Zjunk", nullptr},
    };
    for (const auto& [text, want] : cases) {
        auto date = Utilities::dateFromJsonDate(text);
        if (!want) {
            EXPECT_FALSE(date) << text;
        } else {
            ASSERT_TRUE(date) << text;
            EXPECT_EQ(Utilities::jsonDateFromDate(*date), want) << text;
        }
    }
}

TEST(Utilities, ApplicationFilesDirectoryFollowsXdgDataHome) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // Pointers from getenv may not survive setenv, so the values are copied before the variables
    // change.
    std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";

    ::setenv("XDG_DATA_HOME", "/data/me", 1);
    // An absolute XDG_DATA_HOME is used as given; a relative one is ignored like an unset one,
    // falling back to HOME/.local/share.
    EXPECT_EQ(Utilities::applicationFilesDirectory(), fs::path("/data/me/Vantrel/Vantrel/"));
    ::setenv("HOME", "/home/me", 1);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(Utilities::applicationFilesDirectory(), fs::path("/home/me/.local/share/Vantrel/Vantrel/"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Utilities::applicationFilesDirectory(), fs::path("/home/me/.local/share/Vantrel/Vantrel/"));

    // Each variable is put back, or unset if it was absent, so later tests see the environment
    // unchanged.
    savedXdg ? ::setenv("XDG_DATA_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    savedHome ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

TEST(Utilities, FileWatchingMarker) {
    ScratchTree folder;
    Utilities::saveFileWatching(folder.path());
    // The marker is ".filewatching" holding a fixed text; deleting it twice and saving into a
    // missing folder must not throw.
    EXPECT_EQ(Utilities::stringWithContentsOfFile(folder.path() / ".filewatching"), "Vantrel filewatching");
    Utilities::deleteFileWatching(folder.path());
    EXPECT_FALSE(fs::exists(folder.path() / ".filewatching"));
    Utilities::deleteFileWatching(folder.path());  // already gone: ignored
    Utilities::saveFileWatching(folder.path() / "missing");  // ignored
}
