#pragma once
// Small shared jobs that every subsystem calls: text files, MIME types, paths and file lists,
// slugs and escaping, port probing, dates, colours and signed tokens. A class without state;
// every operation is static and safe on any thread. Failures come back as the result (the
// empty text, nothing, or -1 for the port probe); nothing here throws or shows anything.
//
// The operations are defined in several files: UtilitiesFiles.cpp, UtilitiesText.cpp,
// UtilitiesMime.cpp, UtilitiesPorts.cpp and UtilitiesTokens.cpp. `Utilities` is a namespace:
// a subsystem that adds operations declares them in a header of its own folder
// (app/UtilitiesSettings.h, preview/PageUtilities.h, platform/AppFolders.h).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Fd.h"
#include "core/Json.h"

namespace vantrel {

// A device-RGB colour, each component from 0.0 to 1.0.
struct RGBAColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
    bool operator==(const RGBAColor&) const = default;
};

namespace Utilities {

    using Date = std::chrono::system_clock::time_point;

    // ---- Text files ---------------------------------------------------------------------

    // The file's text as UTF-8, never failing: a byte-order mark (UTF-8 or UTF-16) decides
    // the encoding, else valid UTF-8 is taken as it is. Otherwise every well-formed UTF-8
    // sequence still comes out as the same bytes and each other byte is read as ISO Latin 1, so
    // one stray byte changes only itself (and a file with no UTF-8 sequence reads as Latin 1).
    // A missing, unreadable or non-regular file gives "".
    std::string stringWithContentsOfFile(const std::filesystem::path& path);
    // The same for a file of at most `largest` bytes; nothing for a larger one. Its size is
    // checked before a byte is read, and a file that grows meanwhile is read no further than
    // one byte past `largest`.
    std::optional<std::string> stringWithContentsOfFile(const std::filesystem::path& path, std::uintmax_t largest);
    // The same decoding of bytes already in memory.
    std::string stringWithBytes(std::string_view bytes);

    // ---- MIME types ---------------------------------------------------------------------

    // The type for an extension given without the dot, in any letter case; an extension
    // that the fixed table lacks gives "application/octet-stream".
    std::string MIMETypeForExtension(std::string_view extension);

    // ---- Compression and colours --------------------------------------------------------

    // The file's bytes compressed in gzip format at level 9 (an empty file gives the valid
    // empty stream); nothing when the file cannot be read.
    std::optional<std::string> gZip(const std::filesystem::path& file);

    // Components from 0 to 255, each divided by 255.0; alpha 1.0 unless given.
    RGBAColor colorFromRGB(int red, int green, int blue);
    RGBAColor colorFromRGB(int red, int green, int blue, int alpha);

    // ---- Dates --------------------------------------------------------------------------

    // Reads an ISO 8601 date ("2014-05-01", "2014-05-01T12:34:56.789Z", "…+02:00"; no zone
    // means UTC); nothing for the empty text or a text in another form.
    std::optional<Date> dateFromJsonDate(std::string_view text);
    // The date as ISO 8601 text in UTC with milliseconds: "2014-05-01T12:34:56.789Z".
    std::string jsonDateFromDate(Date date);

    // ---- Files and paths ----------------------------------------------------------------

    // The walk of a project folder that the file lists share: every item below `folder`, at any
    // depth, as `folder` / its relative path, in walk order. A folder is visited (`isFolder`
    // true) before what it holds; a regular file, or a symlink to one, is visited as a file.
    // Hidden items (names beginning with ".") are skipped, symlinked folders neither visited nor
    // entered, unreadable folders passed over, and other kinds of file left out. Each folder is
    // listed and closed before its subfolders are walked. Never throws (unless `visit` does).
    void walkVisible(const std::filesystem::path& folder,
                     const std::function<void(const std::filesystem::path& path, bool isFolder)>& visit);

    // Absolute paths of the regular files below `folder`, at any depth, whose lower-cased
    // extension equals an entry of `extensions` (lower case, no dot), in walk order; a file
    // is listed once for each entry it matches. Hidden files are skipped, hidden folders and
    // symlinked folders are not entered, unreadable folders are passed over. Never throws.
    std::vector<std::string> getAllFiles(const std::filesystem::path& folder,
                                                const std::vector<std::string>& extensions);

    // The path of the minified copy: in the file name, the last ".css" becomes ".min.css"
    // when the lower-cased extension is "css", the last ".js" becomes ".min.js" when it is
    // "js" (case-sensitive, so "app.CSS" stays as it is); any other path is returned as given.
    std::string getMinPath(const std::string& path);
    // The minified copy's path only when writing it cannot overwrite the source itself:
    // nothing when getMinPath gives the same path or a path to the same file. Every writer
    // of a minified copy goes through this.
    std::optional<std::string> minPathDistinctFromSource(const std::string& path);

    // Sets the modification time of every "haml", "md" and "liquid" file below `folder` to
    // now, leaving the access time and every other attribute alone; failures are ignored.
    void updateAllFileTimes(const std::filesystem::path& folder);

    // True when the lower-cased text begins with the lower-cased form of an entry; empty
    // entries match nothing, an empty list gives false.
    bool hasPrefixFromArray(std::string_view text, const std::vector<std::string>& array);

    // ---- Texts --------------------------------------------------------------------------

    // Makes a text safe inside a quoted stylesheet string: "/" becomes "\", every "\" is
    // doubled, quotes get a backslash, and each line break becomes " \A ".
    std::string escape(std::string_view text);
    // A slug of at most 15 characters from ASCII letters, digits, "-" and "_".
    std::string slugify(std::string_view text);
    // "%4.2f" of the value and its unit ("B", "KB", "MB", "GB", "TB"), dividing by 1024
    // while the value is above 1024: 1536 gives "1.50KB", 1024 gives "1024.00B".
    std::string byteSized(double bytes);

    // ---- Ports --------------------------------------------------------------------------

    // The port served when the settings name none ("serverPort" missing, not a number, or 0).
    inline constexpr int kDefaultServerPort = 7774;

    // Binds an IPv4 TCP socket (SO_REUSEADDR) to the port on all interfaces and closes it.
    // Answers 0 whenever a socket could be opened, also when the port is in use (then it
    // logs "The TCP port <n> is in use."); -1 when no socket can be
    // opened or the port lies outside 1–65535.
    int checkPort(long long port);
    // The wished port when it lies in 1–65535 and its probe answers 0; for 0 or nothing,
    // 7774 when its probe answers 0; otherwise the first of 7000…9999 whose probe answers 0;
    // nothing when none does.
    std::optional<int> checkFreePort(std::optional<long long> wished);

    // ---- File-watching marker -----------------------------------------------------------

    // Writes ".filewatching" holding "Vantrel filewatching" into the folder, or removes it from
    // there: the folder at that path now, as `openedFolder` finds it (below). True when written,
    // or removed.
    bool saveFileWatching(const std::filesystem::path& folder);
    bool deleteFileWatching(const std::filesystem::path& folder);

    // A project folder as it was when it was opened: its path and who it is (device and inode).
    // A folder moved away keeps who it is under another name; a folder made again under the old
    // name is another one. Every copy shares one descriptor of the folder (`held`), kept open
    // while any copy lives: a folder deleted meanwhile keeps its inode number, so a folder made
    // again under its name can never be taken for it.
    struct OpenedFolder {
        std::filesystem::path path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::shared_ptr<const Fd> held;
    };
    // The folder at `path` as it is now (links followed); nothing when there is none.
    std::optional<OpenedFolder> openedFolder(const std::filesystem::path& path);
    // True while `folder.path` still names the folder that was opened.
    bool stillOpen(const OpenedFolder& folder);
    // The marker written into, or removed from, the folder that was opened, never whatever now
    // has its name: the folder is opened once, checked, and the marker made or removed inside it
    // (a link in the marker's place is not followed). False when the folder is gone or moved,
    // or the write failed; `deleteFileWatching` is true only when it removed a marker.
    bool saveFileWatching(const OpenedFolder& folder);
    bool deleteFileWatching(const OpenedFolder& folder);

    // ---- Signed tokens and HMAC digests -------------------------------------------------
    // A token is header.payload.signature: standard padded Base64 of compact JSON texts and
    // of an HMAC over "header.payload". It signs its payload, it does not hide it.

    // A token of `payload` signed with HMAC-SHA-256 under `key` (header alg "RS256", the
    // label that stored tokens carry for HMAC-SHA-256).
    std::string encryptToken(const ordered_json& payload, std::string_view key);
    // The payload of a three-part token, or nothing. With `verify`, the header's "alg"
    // ("RS256", "HS384" or "HS512") picks the HMAC and the signature must match in full,
    // compared in constant time; any other "alg" fails.
    std::optional<ordered_json> decryptToken(std::string_view token, std::string_view key,
                                                    bool verify);
    // The key that deploy-settings tokens are signed with: the account id followed by the
    // build's key suffix. Nothing when the build has no suffix: such tokens cannot be verified.
    std::optional<std::string> tokenKeyForUser(std::string_view userid);

    // Standard padded Base64 of HMAC-SHA-256/384/512 of `data` under `key`, both taken as
    // UTF-8 bytes up to their first NUL.
    std::string sha256(std::string_view key, std::string_view data);
    std::string sha384(std::string_view key, std::string_view data);
    std::string sha512(std::string_view key, std::string_view data);
    // Decodes standard or URL-safe Base64, padded or not; nothing when the text is not
    // Base64 or decodes to no bytes.
    std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace Utilities

}  // namespace vantrel
