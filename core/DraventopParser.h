#pragma once
// Text scanners with regular expressions: Liquid tags of pages; imports, joins, Compass settings
// and Compass and Less error texts of style and script sources; to-do comments. Every operation
// is stateless and safe on any thread; a text without a match gives "", an empty list, or
// (content type only) nothing. The patterns are kept exactly as the source formats have always
// been read, quirks included: some scanners do not let "." cross a line end, so a tag written
// across lines is missed on purpose. Scanners that an outside text could make slow are written
// as single passes, with the same results as their patterns.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CompileResult.h"
#include "core/Json.h"

namespace vantrel {

struct ConfigValues;
struct ProjectFileList;

// Expands one glob import pattern of a Sass source: the paths it matches, separated by commas
// (relative to the folder given), or kGlobbingError. The build links the real engine in tools/.
class GlobExpander {
public:
    virtual ~GlobExpander() = default;
    virtual std::string run(const std::string& folder, const std::string& pattern) = 0;
};

// A glob expander's reply when the pattern could not be expanded.
inline constexpr const char* kGlobbingError = "vantrel-globbing-error";

// How long one custom to-do pattern may search one file.
inline constexpr int kCustomToDoTimeLimitMs = 1000;

class DraventopParser {
public:
    // ---- Imports, joins and Compass ------------------------------------------------------

    // Group 2 of every "project_path = …" line: the rest of the line, quotes included.
    static std::vector<std::string> getCompassFilepath(std::string_view text);
    // The quoted project_path joined with the quoted css_dir / sass_dir; "" unless both are
    // present and not empty.
    static std::string getCompassCSSPath(std::string_view text);
    static std::string getCompassSassPath(std::string_view text);
    // The quoted values of comments "#<lib>-<command> '…'" (not "##…"). `lib` and `command`
    // go into the pattern as they are: regular-expression characters in them may give nothing.
    static std::vector<std::string> getCompassComment(std::string_view text, std::string_view lib,
                                                      std::string_view command);
    // The quoted names of `require` lines, except one written straight after "#".
    static std::vector<std::string> getCompassRequire(std::string_view text);
    // For every line of Compass's output that holds "error" (any case) and ends with a line
    // feed: the rest of the line after its first "error".
    static std::vector<std::string> getCompassErrors(std::string_view text);
    // At most one element: the text between a white-space character that starts the error
    // text and the first "(Line", blanks before it excluded.
    static std::vector<std::string> getCompassErrorFile(std::string_view text);

    // The text without commented-out imports: block comments that begin, after blanks, with
    // "@import", then line comments "//", blanks or tabs, "@import", to the end of their line.
    static std::string stripJSComments(std::string_view text);
    // The text without its block comments and line comments (each with its line break); a "//"
    // between double quotes on one line is no comment. Each distinct comment text is removed
    // wherever it stands, longer ones first. A "/*" without its "*/", and a "//" on the last
    // line without a line feed, stay.
    static std::string stripComments(std::string_view text);
    // The import names of a source, comments stripped. "sass" and "styl" read "@import" lines:
    // the pieces between commas, trimmed and unquoted, an empty piece and a ";" kept. Any other
    // extension reads "@import … ;" statements: every text between two quotes, so two names
    // give the names and the ", " between them; "url(" and ")" are removed.
    static std::vector<std::string> getImports(std::string_view text, std::string_view extension);
    // The text, comments stripped, with every quoted import pattern holding "*" replaced by the
    // Sass files that `engine` finds for it in the source's folder: "\"a.scss\",\"b.sass\"", or ""
    // when it finds none or fails (a failure logs "Globbing Error"). `withConfig` and
    // `globbingFiles` are not read.
    static std::string getGlobbingImports(std::string_view text, std::string_view extension,
                                          const std::string& file, const ConfigValues& withConfig,
                                          const ordered_json& globbingFiles, GlobExpander& engine);
    // The output of a ".van.css" / ".van.js" join: the source's text (commented-out imports
    // removed) with each quoted import, and a ";" right after it, replaced in one pass by the
    // imported file's text as it is, by "/* Sorry <type> files only: <name> not imported */"
    // for another type, or by "/* File does not exist: <name> not imported */". A name without
    // ".<type>" is a partial ("lib/util" reads "lib/_util.<type>"). A file whose real path is
    // outside the real path of `root` counts as missing. The last missing name sets
    // `errorMessage` to "File does not exist: <name>"; it is left alone when none is missing.
    static std::string buildFromImports(const std::string& path, std::string_view type,
                                        std::string& errorMessage, const std::string& root);
    // Quoted name of each "@import '…';" statement -> the whole statement; the first one wins.
    static std::map<std::string, std::string> getLessImports(std::string_view text);
    // The text without its Less-import markers "/*#VANTREL#<file>|<line>#VANTREL#*/".
    static std::string cleanOutDependentLineComments(std::string_view text);
    // When the record's exception holds a marker: type "Less Import", the first marker's file
    // and line (its leading digits, 0 without any), and the exception without markers.
    static CompileResult& getDependentException(CompileResult& result);

    // ---- To-do comments -------------------------------------------------------------------
    // Each line scanner splits the text at every "\n" and scans each line alone, so a "\r"
    // stays at its line's end; it gives "<text> - Line <n>" for every match, the text trimmed
    // of blanks and tabs.

    // "<!-- TODO: … -->" on one line.
    static std::vector<std::string> viewToDos(std::string_view text);
    // "//", blanks, "TODO:" and the rest of the line; a line holding "TODO:" twice gives none.
    static std::vector<std::string> sassStylusLessToDos(std::string_view text);
    // "/* TODO: … */" on one line.
    static std::vector<std::string> commonToDos(std::string_view text);
    // "# TODO: … #" on one line.
    static std::vector<std::string> coffeeToDos(std::string_view text);
    // "-# TODO: …" to the end of the line.
    static std::vector<std::string> hamlToDos(std::string_view text);
    // Every whole match of the user's pattern (letter case ignored). A pattern that does not
    // compile finds nothing; a scan that runs past kCustomToDoTimeLimitMs for the text (or that
    // the engine gives up for want of memory) finds nothing and sets `timedOut`. Either logs
    // one line.
    static std::vector<std::string> customToDos(std::string_view text, std::string_view regex,
                                                bool* timedOut = nullptr);
    // Every whole "/* TODO: … */" block comment, without line numbers; blanks and line breaks
    // may stand around the text, which itself stays on one line.
    static std::vector<std::string> commonToDosWhole(std::string_view text);
    // The text without those comments, all removed in one pass (a join's output).
    static std::string withoutCommonToDosWhole(std::string_view text);

    // ---- Liquid ----------------------------------------------------------------------------

    // Raw sections "{% raw %}…{% endraw %}", whole.
    static std::vector<std::string> getRawForLiquid(std::string_view text);
    static std::string stripRawForLiquid(std::string_view text);

    // Blocks "{% block name %}…{% endblock %}", whole.
    static std::vector<std::string> getBlocksForLiquid(std::string_view text);
    static std::string removeBlocksForLiquid(std::string_view text);
    // The name inside the first block tag, trimmed; "" when none (or when it stands on a new line).
    static std::string getNameOfBlockForLiquid(std::string_view text);
    // The content between the first block tag and its endblock tag.
    static std::string getContentOfBlockForLiquid(std::string_view text);
    // Every block replaced by `replaceWith`, read as a replacement template ("$1" is the content).
    // `block` is not read. Names are matched by [A-Za-z1-9]*, so a name holding 0 is left alone.
    static std::string replaceBlockForLiquid(std::string_view text, std::string_view block,
                                             std::string_view replaceWith);

    static std::string removeCommentsForLiquid(std::string_view text);
    // Every "{%…%}" removed.
    static std::string removeLiquidTagsForLiquid(std::string_view text);
    // Every layout tag removed.
    static std::string stripOutLayoutNone(std::string_view text);
    // The page's layout name, "" without a layout tag, or "vantrelnotonfirstline" when the first
    // layout tag is not the page's first tag (model and contenttype tags aside).
    static std::string getLayoutPathForLiquid(std::string_view text);

    // Every quoted value of every model tag, quotes removed.
    static std::vector<std::string> getCustomModelPathForLiquid(std::string_view text);
    static std::string stripCustomModelPathForLiquid(std::string_view text);
    // The first contenttype tag's value; nothing when the page has none.
    static std::optional<std::string> getContentTypeForLiquid(std::string_view text);
    static std::string stripContentTypeForLiquid(std::string_view text);

    // Inner texts of all "{%…%}" tags and of all "{{…}}" outputs.
    static std::vector<std::string> getLiquidBlocks(std::string_view text);
    static std::vector<std::string> getLiquidTags(std::string_view text);
    // Asset names followed by `| asset_url | stylesheet_tag }}`, `| asset_url | script_tag }}`,
    // or `| asset_url }}` alone.
    static std::vector<std::string> getLiquidStyleTags(std::string_view text);
    static std::vector<std::string> getLiquidScriptTags(std::string_view text);
    static std::vector<std::string> getLiquidAssetTags(std::string_view text);
    // Every whole "{%…%}" tag on one line.
    static std::vector<std::string> getLiquidTagsForLiquid(std::string_view text);

    // Every whole include tag, and for one include tag the file it names ("nav" gives "nav.liquid").
    static std::vector<std::string> getPartialsForLiquid(std::string_view text);
    static std::string getPartialsPathForLiquid(std::string_view text);

    // ---- Links -----------------------------------------------------------------------------
    // The URL scanners and rewriters of publishing and the static export. Defined in publish/
    // (publish/DraventopParserLinks.cpp): a caller links the publish floor.
    //
    // Each scanner gives every non-overlapping match in order, duplicates kept. Its pattern
    // ignores case, and "." never crosses a line end. A match begins after an opening mark, so
    // the text between a closing quote and the next opening quote on one line is a match too,
    // and two adjacent quotes give an empty match: callers filter the values themselves.

    // The text after a quote or "(" up to the next quote or ")".
    static std::vector<std::string> getAssetsInFile(std::string_view text);
    // The text after a quote up to the next quote.
    static std::vector<std::string> getUrls(std::string_view text);
    // The value of an href=, src= or action= attribute, quotes excluded.
    static std::vector<std::string> getHtmlPageUrls(std::string_view text);
    // A quoted root-relative URL without its leading "/".
    static std::vector<std::string> getHtmlUrls(std::string_view text);
    // A root-relative URL after a quote or "(", without its leading "/", up to a quote or ")".
    static std::vector<std::string> getStyleUrls(std::string_view text);
    // The rest of a URL that begins with "/" and `rootAssets` (put into the pattern as it is).
    static std::vector<std::string> getStandardUrls(std::string_view text, std::string_view rootAssets);

    // The rewriters turn root-relative URLs into paths relative to the file that holds them.
    // Each handles the distinct values of its scan and replaces every quoted or parenthesised
    // form of a value in the whole text. `withConfig` is read by `relativePage` only.
    //
    // A style sheet copied to `parentFile` under `tempRoot`: "'/v'", "\"/v\"" and "(/v)" become
    // relative to the sheet's folder; protocol-relative and absolute URLs and values holding ":"
    // stay. `exportHtml` is accepted for both callers alike: they pass canonical paths.
    static std::string relativeStyle(std::string_view text, const std::string& parentFile,
                                     const ConfigValues& withConfig, const std::string& tempRoot,
                                     bool exportHtml);
    // A page stored at `parentFile` under `andRoot`: quoted root-relative URLs whose last
    // component has an extension become relative to the page's folder.
    static std::string relativePageStyles(std::string_view text, const std::string& parentFile,
                                          const ConfigValues& withConfig, const std::string& andRoot);
    // A page stored at `parentFile` under `andRoot`: lower-case href=, src= and action= values
    // that name site pages become relative links to their stored files ("/about" becomes
    // "../about/index.html" with the default name "index"); values with an extension only when
    // the project holds such a file. `andPages` (the stored pages) does not change the result.
    // `projectFiles`, when given, is the project walk of `Utilities::listProjectFiles` made once
    // for many pages, which also keeps their lookups; without it each lookup walks the project.
    static std::string relativePage(std::string_view text, const std::string& parentFile,
                                    const ConfigValues& withConfig, const std::string& andRoot,
                                    const std::map<std::string, std::string>& andPages,
                                    const ProjectFileList* projectFiles = nullptr);

    // ---- Publishing --------------------------------------------------------------------------
    // The published copy's rewriters, defined in publish/ (publish/DraventopParserPublish.cpp).
    // `amazon` is the asset base (the storage address of the project, ending with "/"); a
    // project file's storage address is its path with the project root (`config.root`) dropped
    // once from the front and the asset base put there. Each returns the rewritten text.
    // `projectFiles`, when given, is the walk of the project root by `Utilities::listProjectFiles`
    // made once for many texts; without it each lookup walks the project.
    //
    // Output tags naming an asset ("asset_url" with "stylesheet_tag", "script_tag" or alone):
    // the asset name becomes the storage address of its file, of its minified copy when one exists.
    static std::string parseLiquidTagsInFile(std::string_view text, const ConfigValues& withConfig,
                                             const std::string& andAmazon,
                                             const ProjectFileList* projectFiles = nullptr);
    // Block and output tags holding "asset_url" (found in any case): each exact "asset_url"
    // becomes "asset_url: '<prefix>'"; raw blocks are not scanned. `andAmazon` is the storage prefix.
    static std::string parseAssetTagsInFile(std::string_view text, const ConfigValues& withConfig,
                                            const std::string& andAmazon);
    // Quoted and parenthesised paths of project files become their storage addresses; values
    // that begin with "http", "//" or "../", or hold no ".", stay.
    static std::string parseAssetsInFile(std::string_view text, const ConfigValues& withConfig,
                                         const std::string& andAmazon,
                                         const ProjectFileList* projectFiles = nullptr);
    static std::string parseAssetsInString(std::string_view text, const ConfigValues& withConfig,
                                           const std::string& andAmazon,
                                           const ProjectFileList* projectFiles = nullptr);
    // Quoted links of scripts and JSON files: paths with an extension the MIME table knows.
    static std::string jsLinks(std::string_view text, const std::string& amazon, const ConfigValues& withConfig,
                               const ProjectFileList* projectFiles = nullptr);
};

// Trims Unicode white space and line ends from both ends of a UTF-8 text.
std::string trimWhiteSpace(std::string_view text);
// Deletes every Unicode white-space character and line end from a UTF-8 text.
std::string deleteWhiteSpace(std::string_view text);

}  // namespace vantrel
