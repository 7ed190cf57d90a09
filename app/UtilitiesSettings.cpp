// Utilities, settings file: the migration of older "vantrel.json" files.
#include <string_view>
#include <vector>

#include "app/UtilitiesSettings.h"
#include "core/CaseInsensitive.h"
#include "app/SettingsFile.h"
#include "core/SettingsKeys.h"
#include "core/Utilities.h"
#include "core/Json.h"
#include "core/Log.h"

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
    auto parsed = json::parse(text);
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
    if (auto migrated = migratedConfig(stringWithContentsOfFile(file))) settings_file::write(file, *migrated);
}

std::string Utilities::loadThenFixTheConfig(const std::filesystem::path& folder,
                                            const std::function<std::string(const std::string& text)>& load) {
    const std::string text = stringWithContentsOfFile(settings_file::in(folder));
    const auto migrated = migratedConfig(text);
    std::string result = load(migrated ? json::pretty(*migrated) : text);
    // Read and migrated again under the lock: the file may have changed since.
    if (result.empty() && migrated) fixTheConfig(folder);
    return result;
}

}  // namespace vantrel
