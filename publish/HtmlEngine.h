#pragma once
// The static export: turns the open project into "converted-html", a folder of plain files that
// any web server can serve. It renders nothing itself: it crawls the application's own preview
// server as the application (User-Agent "Vantrel", so pages come without live-refresh tags),
// stores every page under a file name, optionally makes page links relative, and copies the
// project's other files beside the pages.
//
// The job runs on the project's queue (publish/ProjectQueue.h), one export or deploy of a folder
// at a time. It works in a fresh private staging folder that is removed whatever happens, copies
// the result into a hidden folder beside the output folder, and only then puts that folder in the
// output's place in one step: until then the earlier export stays as it was. It ends with
// `ExportHost::zipped` and status "200" on the main thread; an export that cannot finish (a page
// or file that cannot be written or copied, a page the preview server answers with its error
// page, or a project folder that cannot be read, named in the reason; a stop at quit) reports the issue "Export failed: <reason>" at "Export" with status
// "500" instead, and leaves the earlier export and nothing of its own behind.
//
// One export at a time writes beside one output folder, whichever project or program runs it:
// an export holds an exclusive lock on the folder that holds the output, and a second one fails
// with "another export is writing into <output>". Its hidden folders carry a marker file that
// names them; the clean-up of folders an export killed mid-way left removes only those, never a
// folder of the user's with a name like theirs.
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Config.h"
#include "core/StatusReport.h"

namespace vantrel {

class ProjectQueue;
struct ProjectFileList;

// Where the export of the project in `root` goes: "converted-html" in the project folder, or in the
// export's chosen folder ("convertHtml.path", absolute or relative to the project). The export
// uses a chosen folder only where publish/ExportFolder.h allows it.
std::filesystem::path exportFolderOf(const std::string& root, const ConfigValues& values);

// What the export reaches of the application.
class ExportHost {
public:
    virtual ~ExportHost() = default;
    // Scheme, host and port of the running preview server, without a trailing "/"; "" when no
    // server runs. Any thread.
    virtual std::string projectUrl() const = 0;
    // Main thread.
    virtual void updateStatusBar(StatusReport report) = 0;
    // The finishing step (notification, then the tools pane). Main thread.
    virtual void zipped() = 0;
};

// The record of one fetch.
struct SpiderDocument {
    std::optional<std::string> document;     // the body as text; accepted fetches only
    long long status = 0;                    // 200 when accepted, else the reply's (0: none)
    std::optional<std::string> exception;    // the transfer error, when there was one
    std::optional<std::string> data;         // the body; accepted fetches only
    std::optional<std::string> contentType;  // as sent; accepted fetches only
    // The preview server's error page (a template that failed to render): its title and reason.
    std::optional<std::string> pageError;
};

// The placeholder images' path on the preview server, and the outside service that exported
// pages name instead (a setting of the build, ending in "/").
inline constexpr const char* kPlaceholderPrefix = "/_vantrel_placeholder/";
inline constexpr const char* kPlaceholderBaseUrl = VANTREL_PLACEHOLDER_BASE_URL;

class HtmlEngine : public std::enable_shared_from_this<HtmlEngine> {
public:
    using Results = std::map<std::string, SpiderDocument>;
    static constexpr std::size_t kPageLimit = 10000;
    static constexpr const char* kIssuePath = "Export";

    // Made with std::make_shared: the queued job keeps the engine until it ends.
    HtmlEngine(ExportHost& host, ProjectQueue& queue) : host_(host), queue_(queue) {}

    // The settings of the run, set when the job starts.
    Config::Snapshot config;

    // Main thread: reports "100" and queues the export of `root` on the project's queue.
    void processSite(const std::string& root, Config::Snapshot withConfig);

    // The crawl, first in first out, from `withQueue` with `url` appended; pages are taken one at a
    // time in that order (the next few are fetched meanwhile).
    Results spiderSite(const std::string& url, std::deque<std::string>& withQueue,
                       const std::vector<std::string>& withIgnores);
    // One GET as the application: 30 s, User-Agent "Vantrel". Accepted on a reply 200 whose
    // content type begins with text/html, application/xml, application/rss+xml or text/xml.
    SpiderDocument htmlResponse(const std::string& url) const;

    // The project's files for the start pages and the copy (uses `config`): hidden files, links
    // the project may not follow (ProjectBounds; a folder link inside is entered under its own
    // path), style and script sources, "vantrel.json", compass/, collections/, the template
    // folder's layouts and includes, ignored folders, ".van." and ".debug." files left out.
    std::vector<std::string> getAllFiles(const std::string& root) const;
    // The same over a walk of `root` made before (Utilities::listProjectFiles).
    std::vector<std::string> getAllFiles(const std::string& root, const ProjectFileList& walk) const;
    // The hidden files kept: ".git…" and ".htaccess…", never ".githubsettings…", nor a link that
    // leads out of the project, to another hidden file or to the settings file (ProjectBounds).
    static std::vector<std::string> getAllRequiredHiddenFiles(const std::string& root);
    // False when the path (one leading "/" dropped) begins with an ignore entry (exact case).
    static bool canAddThisPath(std::string_view path, const std::vector<std::string>& withIgnores);
    static std::string stripStartAndEndSlash(std::string_view text);
    // The application's error page with the error ("Error parsing Liquid" when empty) and the
    // title put in HTML-escaped, and no live-refresh tags. Nothing calls it yet.
    static std::string handleError(std::string_view error, std::string_view withTitle);

    // The ignore list of the settings: each entry trimmed of blanks and tabs, then its slashes.
    static std::vector<std::string> ignoreList(const ConfigValues& values);
    // A crawled URL's path as a relative file path: decoded once, query and fragment cut; none
    // when it holds "..", NUL, or a component that begins with ".". "" is the site root.
    static std::optional<std::string> sitePathOf(std::string_view url);
    // `base` + "/" + `part`, characters outside the URL set percent-encoded (escapes kept).
    static std::string appendToUrl(std::string_view base, std::string_view part);

    // Tests and benchmarks.
    std::size_t pageLimit = kPageLimit;
    struct Timings {
        double crawl = 0, naming = 0, writing = 0, rewriting = 0, copying = 0, total = 0;  // seconds
        std::size_t pages = 0;
    };
    Timings timings() const { return timings_; }

private:
    // The job: the steps, then the report. The steps give why the export failed (`kStopped` when
    // it was stopped), or nothing when it finished; their staging folder is gone by then.
    void run(const std::string& root, const std::vector<std::string>& ignores);
    std::optional<std::string> steps(const std::string& root, const std::vector<std::string>& ignores);
    // Copies the staging folder's `from` (a file, or a folder with all below it) to `to`; why it
    // could not, naming the item below `stage`.
    std::optional<std::string> copyTree(const std::filesystem::path& from, const std::filesystem::path& to,
                                        const std::filesystem::path& stage) const;
    static constexpr const char* kStopped = "stopped before it was finished: the application is quitting";
    void fail(const std::string& reason);
    bool stopping() const;

    ExportHost& host_;
    ProjectQueue& queue_;
    bool truncated_ = false;
    Timings timings_;
};

}  // namespace vantrel
