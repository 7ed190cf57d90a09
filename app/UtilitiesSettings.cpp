// Utilities, settings files: the migration of older "vantrel.json" files, and the Compass settings
// file of a project.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/UtilitiesSettings.h"
#include "core/CaseInsensitive.h"
#include "core/Config.h"
#include "core/Regex.h"
#include "app/SettingsFile.h"
#include "core/SettingsKeys.h"
#include "core/Text.h"
#include "core/Utilities.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/ProjectWrite.h"

namespace vantrel {

namespace key = settings_key;

namespace {

ordered_json splitAtCommas(const std::string& text) {
    ordered_json parts = ordered_json::array();
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Removes every key equal to `name` ignoring case, so a key written in another case does not
// survive the migration (and make every later one rewrite the file again).
void removeKeyIgnoringCase(ordered_json& object, std::string_view name) {
    std::vector<std::string> doomed;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (equalsIgnoringCase(it.key(), name)) doomed.push_back(it.key());
    }
    for (const auto& k : doomed) object.erase(k);
}

}  // namespace

std::string settings_file::parseErrorWithoutExcerpt(const std::string& description) {
    return json::errorWithoutExcerpt(description);
}

namespace {

// The migration of a settings file's text, without writing: the up-to-date object when the file
// is to be rewritten, else nothing (nothing to change, an empty text, no object, no JSON).
std::optional<ordered_json> migratedConfig(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Numbers as written: the rewrite keeps every value it does not change, a whole number beyond
    // 64 bits included; no key read here is a number.
    auto parsed = json::parse(text, json::Numbers::asWritten);
    if (!parsed) {
        logLine("problem with vantrel.json: " + settings_file::parseErrorWithoutExcerpt(parsed.error));
        return std::nullopt;
    }
    if (!parsed.value->is_object()) return std::nullopt;

    ordered_json settings = std::move(*parsed.value);
    bool changed = false;

    // Older files held these lists as texts of comma-separated names.
    for (const char* listKey : {key::kSimpleModeFileTypes, key::kPreprocessorLocations, key::kIgnoreDir}) {
        const ordered_json* value = objectForCaseInsensitiveKey(settings, listKey);
        if (value && value->is_string()) {
            setObjectForCaseInsensitiveKey(settings, splitAtCommas(value->get<std::string>()), listKey);
            changed = true;
        }
    }

    const ordered_json* group = objectForCaseInsensitiveKey(settings, key::kConvertHtml);
    if (group && group->is_object()) {
        const ordered_json* urls = objectForCaseInsensitiveKey(*group, key::kIgnoreUrls);
        if (urls && urls->is_string()) {
            ordered_json copy = *group;
            setObjectForCaseInsensitiveKey(copy, splitAtCommas(urls->get<std::string>()), key::kIgnoreUrls);
            setObjectForCaseInsensitiveKey(settings, std::move(copy), key::kConvertHtml);
            changed = true;
        }
    }

    group = objectForCaseInsensitiveKey(settings, key::kConvertHtml);
    if (group) {
        if (group->is_object() && group->contains(key::kRelativePath)) {
            ordered_json copy = *group;
            ordered_json relative = copy[key::kRelativePath];
            setObjectForCaseInsensitiveKey(copy, std::move(relative), key::kRelativePaths);
            copy.erase(key::kRelativePath);
            setObjectForCaseInsensitiveKey(settings, std::move(copy), key::kConvertHtml);
            changed = true;
        }
    } else {
        // The export settings used to be flat keys; gather them into one group.
        ordered_json fresh = ordered_json::object();
        if (auto* v = objectForCaseInsensitiveKey(settings, key::kConvertHtmlDefault)) fresh[key::kDefault] = *v;
        if (auto* v = objectForCaseInsensitiveKey(settings, key::kConvertHtmlIgnore)) {
            fresh[key::kIgnoreUrls] = v->is_string() ? splitAtCommas(v->get<std::string>()) : *v;
        }
        if (auto* v = objectForCaseInsensitiveKey(settings, key::kConvertHtmlExtension)) fresh[key::kExtension] = *v;
        if (auto* v = objectForCaseInsensitiveKey(settings, key::kConvertHtmlOutput)) fresh[key::kPath] = *v;
        fresh[key::kRelativePaths] = false;
        setObjectForCaseInsensitiveKey(settings, std::move(fresh), key::kConvertHtml);
        for (const char* flat : {key::kConvertHtmlDefault, key::kConvertHtmlIgnore, key::kConvertHtmlExtension,
                                 key::kConvertHtmlOutput}) {
            removeKeyIgnoringCase(settings, flat);
        }
        changed = true;
    }

    for (const char* gone : {key::kGitHubPages, key::kUseNodeSass}) {
        if (objectForCaseInsensitiveKey(settings, gone)) {
            removeKeyIgnoringCase(settings, gone);
            changed = true;
        }
    }
    if (objectForCaseInsensitiveKey(settings, key::kFtpSettings)) {
        removeKeyIgnoringCase(settings, key::kFtpSettings);
        changed = true;  // the deploy settings moved out of this file; always rewrite without them
    }

    if (!changed) return std::nullopt;
    return settings;
}

}  // namespace

void Utilities::fixTheConfig(const std::filesystem::path& folder) {
    const auto file = settings_file::in(folder);
    std::lock_guard lock(settings_file::rewriteLock());
    const auto text = settings_file::read(file);
    if (!text) return;  // too large: never rewritten
    if (auto migrated = migratedConfig(*text)) settings_file::write(file, *migrated);
}

std::string Utilities::loadThenFixTheConfig(
    const std::filesystem::path& folder, const std::function<std::string(const std::optional<std::string>& text)>& load) {
    const auto text = settings_file::read(settings_file::in(folder));
    if (!text) return load(std::nullopt);
    const auto migrated = migratedConfig(*text);
    std::string result = load(migrated ? json::pretty(*migrated) : *text);
    // Read and migrated again under the lock: the file may have changed since.
    if (result.empty() && migrated) fixTheConfig(folder);
    return result;
}

}  // namespace vantrel

// ---- Compass settings file -----------------------------------------------------------------

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The Ruby expression for the folder above the settings file's own folder: the project root.
constexpr const char* kCompassProjectPath = R"(File.expand_path("..",File.dirname(__FILE__)))";
constexpr const char* kSusyAddress = "https://www.oddbird.net/susy/";

std::string defaultCompassConfig(bool debug) {
    std::string t;
    t += "# Compass configuration file.\n";
    t += "\n";
    t += "# We also support plugins and frameworks, please read the docs " VANTREL_HELP_URL "/preprocessors#compass\n";
    t += std::string("# Susy (") + kSusyAddress + ") is available in Vantrel, just uncomment to require and use\n";
    t += "# require 'susy'\n";
    t += std::string("project_path = ") + kCompassProjectPath + "\n";
    t += "\n";
    t += "relative_assets = true\n";
    t += "\n";
    t += "# Important! change the paths below to match your project setup\n";
    t += "\n";
    t += "css_dir = \"public/styles\" # update to the path of your css files.\n";
    t += "\n";
    t += "sass_dir = \"public/styles/sass\" # update to the path of your sass files.\n";
    t += "\n";
    t += "images_dir = \"public/images\" # update to the path of your image files.\n";
    t += "\n";
    t += "javascripts_dir = \"public/scripts\" # update to the path of your script files.\n";
    t += "\n";
    t += std::string("line_comments = ") + (debug ? "true" : "false") + "\n";
    t += "\n";
    t += "cache = true\n";
    t += "\n";
    return t;
}

// A taken-over settings text with its project_path made the expression: the value of the last
// project_path line replaced wherever it stands, or a project_path line put in front.
std::string compassTakenOver(const std::string& text) {
    static const auto projectPath =
        Regex::make(R"((project_path\s*=\s*)(.*?)$)", Regex::CaseInsensitive | Regex::Multiline);
    std::string value;
    if (projectPath) {
        auto matches = projectPath->allMatches(text);
        if (!matches.empty() && matches.back().has(2)) value = matches.back().text(2);
    }
    if (!value.empty()) return text::replacingAll(text, value, kCompassProjectPath);
    return std::string("\nproject_path = ") + kCompassProjectPath + "\n\n" + text;
}

// Whether the real path of `path` (which need not exist yet) lies in the real folder `realRoot`.
bool insideRealRoot(const fs::path& path, const fs::path& realRoot) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto r = realRoot.begin();
    auto p = real.begin();
    for (; r != realRoot.end(); ++r, ++p) {
        if (r->empty()) continue;  // the trailing "" of a folder written with "/"
        if (p == real.end() || *p != *r) return false;
    }
    return true;
}

bool regularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::string Utilities::compassConfigCreate(const ConfigValues& config) {
    const std::string rootText = config.root.value_or("");
    if (rootText.empty()) return "";
    const fs::path root(rootText);
    std::error_code ec;
    const fs::path realRoot = fs::canonical(root, ec);
    if (ec) {
        logLine("Compass settings: the project folder cannot be read: " + rootText);
        return "";
    }

    const fs::path folder = root / ".compass";
    const fs::path target = folder / "config.rb";
    if (!insideRealRoot(target, realRoot)) {
        logLine("Compass settings: " + target.string() + " lies outside the project; not written");
        return "";
    }

    // The source, first found: compass.rb, config.rb, compass/config.rb of the root.
    struct Source {
        fs::path path;
        std::string answer;
    };
    std::optional<Source> source;
    for (auto [name, answer] : {std::pair{"compass.rb", "true"}, {"config.rb", "true"}, {"compass/config.rb", ""}}) {
        const fs::path candidate = root / name;
        if (!regularFile(candidate)) continue;
        if (!insideRealRoot(candidate, realRoot)) {
            logLine("Compass settings: " + candidate.string() + " lies outside the project; not used");
            continue;
        }
        source = Source{candidate, answer};
        break;
    }

    const std::string text = source ? compassTakenOver(stringWithContentsOfFile(source->path))
                                    : defaultCompassConfig(config.debug);
    std::string error;
    // The folder is made, and the file written, under the project's write rule.
    if (!projectWrite::write(root, target, text, {}, &error)) {
        logLine("Compass settings: " + target.string() + " was not written: " + error);
        return "";
    }
    if (!source) return "false";

    if (source->path == root / "compass/config.rb") {
        fs::remove(source->path, ec);
        const fs::path moved = root / "compass";
        const auto status = fs::symlink_status(moved, ec);
        if (fs::is_directory(status) && fs::is_empty(moved, ec) && !ec) fs::remove(moved, ec);
    }
    return source->answer;
}

}  // namespace vantrel
