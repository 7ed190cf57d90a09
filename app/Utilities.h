#pragma once
// Small shared jobs that every subsystem calls: text files, MIME types, paths and file lists,
// slugs and escaping, port probing, dates, colours and signed tokens. A class without state;
// every operation is static and safe on any thread. Failures come back as the result (the
// empty text, nothing, or -1 for the port probe); nothing here throws or shows anything.
//
// The operations are defined in several files: UtilitiesFiles.cpp, UtilitiesText.cpp,
// UtilitiesMime.cpp, UtilitiesPorts.cpp and UtilitiesTokens.cpp. Subsystems that add
// operations declare them here under a heading of their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"

namespace vantrel {

// A device-RGB colour, each component from 0.0 to 1.0.
struct PageSettings;
struct ModelResponse;
struct CompileResult;
class ModelSourceService;
struct RouteData;

struct RGBAColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    bool operator==(const RGBAColor&) const = default;
};

class Utilities {
public:
    using Date = std::chrono::system_clock::time_point;

    Utilities() = delete;

    // ---- Text files ---------------------------------------------------------------------

    // The file's text as UTF-8, never failing: a byte-order mark (UTF-8 or UTF-16) decides
    // the encoding, else valid UTF-8 is taken as it is, else the bytes are read as ISO Latin 1
    // (then Latin 2, then Windows-1252). A missing, unreadable or non-regular file gives "".
    static std::string stringWithContentsOfFile(const std::filesystem::path& path);

    // ---- MIME types ---------------------------------------------------------------------

    // The type for an extension given without the dot, in any letter case; an extension
    // that the fixed table lacks gives "application/octet-stream".
    static std::string MIMETypeForExtension(std::string_view extension);

    // ---- Compression and colours --------------------------------------------------------

    // The file's bytes compressed in gzip format at level 9; nothing when the file cannot be
    // read or is empty.
    static std::optional<std::string> gZip(const std::filesystem::path& file);

    // Components from 0 to 255, each divided by 255.0; alpha 1.0 unless given.
    static RGBAColor colorFromRGB(int red, int green, int blue);
    static RGBAColor colorFromRGB(int red, int green, int blue, int alpha);

    // ---- Dates --------------------------------------------------------------------------

    // Reads an ISO 8601 date ("2014-05-01", "2014-05-01T12:34:56.789Z", "…+02:00"; no zone
    // means UTC); nothing for the empty text or a text in another form.
    static std::optional<Date> dateFromJsonDate(std::string_view text);
    // The date as ISO 8601 text in UTC with milliseconds: "2014-05-01T12:34:56.789Z".
    static std::string jsonDateFromDate(Date date);

    // ---- Files and paths ----------------------------------------------------------------

    // Absolute paths of the regular files below `folder`, at any depth, whose lower-cased
    // extension equals an entry of `extensions` (lower case, no dot), in walk order; a file
    // is listed once for each entry it matches. Hidden files are skipped, hidden folders and
    // symlinked folders are not entered, unreadable folders are passed over. Never throws.
    static std::vector<std::string> getAllFiles(const std::filesystem::path& folder,
                                                const std::vector<std::string>& extensions);

    // The path of the minified copy: in the file name, the last ".css" becomes ".min.css"
    // when the lower-cased extension is "css", the last ".js" becomes ".min.js" when it is
    // "js" (case-sensitive, so "app.CSS" stays as it is); any other path is returned as given.
    static std::string getMinPath(const std::string& path);
    // The minified copy's path only when writing it cannot overwrite the source itself:
    // nothing when getMinPath gives the same path or a path to the same file. Every writer
    // of a minified copy goes through this.
    static std::optional<std::string> minPathDistinctFromSource(const std::string& path);

    // Sets the modification time of every "haml", "md" and "liquid" file below `folder` to
    // now, leaving the access time and every other attribute alone; failures are ignored.
    static void updateAllFileTimes(const std::filesystem::path& folder);

    // True when the lower-cased text begins with the lower-cased form of an entry; empty
    // entries match nothing, an empty list gives false.
    static bool hasPrefixFromArray(std::string_view text, const std::vector<std::string>& array);

    // "$XDG_DATA_HOME/Vantrel/Vantrel/" (default ~/.local/share); not created.
    static std::filesystem::path applicationFilesDirectory();

    // ---- Texts --------------------------------------------------------------------------

    // Makes a text safe inside a quoted stylesheet string: "/" becomes "\", every "\" is
    // doubled, quotes get a backslash, and each line break becomes " \A ".
    static std::string escape(std::string_view text);
    // A slug of at most 15 characters from ASCII letters, digits, "-" and "_".
    static std::string slugify(std::string_view text);
    // "%4.2f" of the value and its unit ("B", "KB", "MB", "GB", "TB"), dividing by 1024
    // while the value is above 1024: 1536 gives "1.50KB", 1024 gives "1024.00B".
    static std::string byteSized(double bytes);

    // ---- Ports --------------------------------------------------------------------------

    // The port served when the settings name none ("serverPort" missing, not a number, or 0).
    static constexpr int kDefaultServerPort = 7774;

    // Binds an IPv4 TCP socket (SO_REUSEADDR) to the port on all interfaces and closes it.
    // Answers 0 whenever a socket could be opened, also when the port is in use (then it
    // prints "The TCP port <n> is in use." on standard output); -1 when no socket can be
    // opened or the port lies outside 1–65535.
    static int checkPort(long long port);
    // The wished port when it lies in 1–65535 and its probe answers 0; for 0 or nothing,
    // 7774 when its probe answers 0; otherwise the first of 7000…9999 whose probe answers 0;
    // nothing when none does.
    static std::optional<int> checkFreePort(std::optional<long long> wished);

    // ---- File-watching marker -----------------------------------------------------------

    // Writes ".filewatching" holding "Vantrel filewatching" into the folder (atomically).
    static void saveFileWatching(const std::filesystem::path& folder);
    // Removes ".filewatching" from the folder when it exists.
    static void deleteFileWatching(const std::filesystem::path& folder);

    // ---- Settings file (UtilitiesSettings.cpp) --------------------------------------------

    // Brings the folder's "vantrel.json" written by older versions up to date, in place; safe
    // on any thread (written atomically, and only when something changed). A missing or empty
    // file does nothing; one that does not parse only logs "problem with vantrel.json: <reason>";
    // one that holds no object is left alone.
    static void fixTheConfig(const std::filesystem::path& folder);
    // Opening a project: hands `load` the text of the folder's "vantrel.json" as the migration
    // would leave it, and migrates the file in place (`fixTheConfig`) only when `load` accepts
    // it by answering the empty text. A refused file stays byte for byte. Returns the answer.
    static std::string loadThenFixTheConfig(const std::filesystem::path& folder,
                                            const std::function<std::string(const std::string& text)>& load);

    // ---- Signed tokens and HMAC digests -------------------------------------------------
    // A token is header.payload.signature: standard padded Base64 of compact JSON texts and
    // of an HMAC over "header.payload". It signs its payload, it does not hide it.

    // A token of `payload` signed with HMAC-SHA-256 under `key` (header alg "RS256", the
    // label that stored tokens carry for HMAC-SHA-256).
    static std::string encryptToken(const ordered_json& payload, std::string_view key);
    // The payload of a three-part token, or nothing. With `verify`, the header's "alg"
    // ("RS256", "HS384" or "HS512") picks the HMAC and the signature must match in full,
    // compared in constant time; any other "alg" fails.
    static std::optional<ordered_json> decryptToken(std::string_view token, std::string_view key,
                                                    bool verify);
    // The key that deploy-settings tokens are signed with: the account id followed by the
    // build's key suffix. Nothing when the build has no suffix: such tokens cannot be verified.
    static std::optional<std::string> tokenKeyForUser(std::string_view userid);

    // Standard padded Base64 of HMAC-SHA-256/384/512 of `data` under `key`, both taken as
    // UTF-8 bytes up to their first NUL.
    static std::string sha256(std::string_view key, std::string_view data);
    static std::string sha384(std::string_view key, std::string_view data);
    static std::string sha512(std::string_view key, std::string_view data);
    // Decodes standard or URL-safe Base64, padded or not; nothing when the text is not
    // Base64 or decodes to no bytes.
    static std::optional<std::string> Base64UrlDecode(std::string_view text);

    // ---- Page assembly (defined in preview/) --------------------------------------------
    // `root` is not read: the layouts and models are found from `config.root`.

    // "none", or the layout line `{% layout "name" %}` + "\n" for the page (PageAssembly.cpp).
    static std::string layout(std::string_view page, const std::filesystem::path& root, const PageSettings& config);
    // The page assembled into its layout, or a marker text (PageAssembly.cpp).
    static std::string buildLiquidPage(std::string_view page, const std::filesystem::path& root,
                                       const PageSettings& config);
    // The page model (PageModel.cpp). `queryString` and `formString` are the raw texts; a
    // remote model source is fetched through `source`, by default over HTTP.
    static ModelResponse getModel(const std::filesystem::path& root, std::string_view url,
                                  std::string_view queryString, std::string_view formString,
                                  const PageSettings& config, std::string_view customModel,
                                  const ordered_json* metaModel, const ordered_json* routeVariables,
                                  ModelSourceService* source = nullptr);
    // Renders a Liquid page with a new LiquidEngine (RubyPageEngines.cpp); the system-version
    // flag is not passed on. `ignores`: the ignored folders joined with ",".
    static CompileResult compile(const std::string& page, const std::string& model, const std::string& templatePath,
                                 const std::string& rootPath, const std::string& defaultTemplate, bool debug,
                                 bool mavericks, const std::string& ignores);

    // ---- Route matching (preview/RouteMatching.cpp) -----------------------------------------
    // The first entry of the settings' "routes" that matches the raw request path (see
    // preview/RouteMatching.h); nothing when none does.
    static std::optional<RouteData> matchRoute(std::string_view path, const ordered_json& routes);
};

}  // namespace vantrel
