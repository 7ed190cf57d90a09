/*
 * Turns a parsed settings object into a LoadedSettings without touching any Config. readSettings
 * runs readAll over the key table, asks the Ruby detector when needed, and then reads the final
 * keys in readLastKeys; the first BadKey thrown anywhere on that path becomes the outcome's
 * failure. KeyReader does the per-key kind checks, and settingsFlag and settingsNumberText give
 * the loose flag and number rules. applyTo copies a load into a ConfigValues, and
 * serverSettingsChanged compares two of them to tell whether the servers must restart.
 */
#include "app/SettingsLoader.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include "core/CaseInsensitive.h"
#include "app/RubyDetector.h"
#include "core/SettingsKeys.h"

namespace vantrel {

namespace key = settings_key;

namespace {

// The first bad key ends the load; thrown only inside readSettings and caught there.
struct BadKey {
    SettingsLoadFailure failure;
};

// For a "reload" of "fast" the failure reads "\"reload\" must be a number" with the class
// "kind:reload". Because this is [[noreturn]], callers such as port may end without a return.
[[noreturn]] void wrongKind(const std::string& name, const char* kind) {
    throw BadKey{{"\"" + name + "\" must be " + kind, "kind:" + name}};
}

// The bounds of plus or minus 9.2e18 lie just inside the long long range, so the cast never
// overflows. NaN, infinities and larger magnitudes give nothing, which is how 1e20 reads as no
// number.
std::optional<long long> wholeNumber(double d) {
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
    return static_cast<long long>(d);  // a fraction is dropped, as a whole-number setting reads it
}

// An unsigned integer above 9e18 is refused before get<long long> could wrap it. A floating value
// goes through wholeNumber, so 80.9 reads as 80.
std::optional<long long> jsonNumber(const ordered_json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<unsigned long long>() > 9'000'000'000'000'000'000ULL) return std::nullopt;
        return v.get<long long>();
    }
    return wholeNumber(v.get<double>());
}

// Reads keys of one settings object through objectForCaseInsensitiveKey. A missing key gives
// nullopt, and a present key of the wrong kind throws through wrongKind. The reader holds a
// reference, so the object must outlive it.
class KeyReader {
public:
    explicit KeyReader(const ordered_json& object) : object_(object) {}

    const ordered_json* find(const char* name) const { return objectForCaseInsensitiveKey(object_, name); }

    // A JSON null is not a string, so a present null throws here instead of counting as missing.
    std::optional<std::string> text(const char* name) const {
        const ordered_json* v = find(name);
        if (!v) return std::nullopt;
        if (!v->is_string()) wrongKind(name, "a text");
        return v->get<std::string>();
    }

    std::optional<bool> flag(const char* name) const { return flagOf(find(name), name); }

    // Any value that settingsFlag rejects, such as null, an array or an object, throws under the
    // given name.
    static std::optional<bool> flagOf(const ordered_json* v, const std::string& name) {
        if (!v) return std::nullopt;
        auto f = settingsFlag(*v);
        if (!f) wrongKind(name, "true or false");
        return f;
    }

    std::optional<std::vector<std::string>> texts(const char* name) const { return textsOf(find(name), name); }

    // A single non-text item fails the whole key; it is not skipped.
    static std::optional<std::vector<std::string>> textsOf(const ordered_json* v, const std::string& name) {
        if (!v) return std::nullopt;
        if (!v->is_array()) wrongKind(name, "a list of texts");
        std::vector<std::string> out;
        for (const auto& item : *v) {
            if (!item.is_string()) wrongKind(name, "a list of texts");
            out.push_back(item.get<std::string>());
        }
        return out;
    }

    // A port: a number, or a text holding one; a text that is no number gives none.
    // Returns {present, value}.
    std::pair<bool, std::optional<long long>> port(const char* name) const {
        const ordered_json* v = find(name);
        if (!v) return {false, std::nullopt};
        // "present" is true even when the value reads as no number: "x" or 1e20 give {true,
        // nullopt}. A bool or null falls through to wrongKind.
        if (v->is_number()) return {true, jsonNumber(*v)};
        if (v->is_string()) return {true, settingsNumberText(v->get<std::string>())};
        wrongKind(name, "a number");
    }

private:
    const ordered_json& object_;
};

// Each entry's comma-separated "fileTypes" gives one map key per piece, and every piece maps to
// that entry's "regex". Both keys are found by exact spelling, and a null counts as absent. A
// later entry overwrites an earlier one for the same extension. A trailing comma, as in "css,",
// also adds the key "".
std::map<std::string, std::string> readCustomTodos(const ordered_json* v) {
    std::map<std::string, std::string> todos;
    if (!v) return todos;
    if (!v->is_array()) wrongKind(key::kCustomTodos, "a list of objects");
    for (const auto& entry : *v) {
        if (!entry.is_object()) wrongKind(key::kCustomTodos, "a list of objects");
        auto types = entry.find(key::kFileTypes);
        if (types == entry.end() || types->is_null()) continue;  // nothing to scan
        if (!types->is_string()) wrongKind(key::kFileTypes, "a text");
        auto regex = entry.find(key::kRegex);
        if (regex == entry.end() || regex->is_null()) {
            throw BadKey{{"\"customTodos\" entries need \"regex\"", "customTodos:regex"}};
        }
        if (!regex->is_string()) wrongKind(key::kRegex, "a text");
        const std::string list = types->get<std::string>();
        size_t start = 0;
        while (true) {
            size_t comma = list.find(',', start);
            // Extensions are taken as written: " css" keeps its blank.
            todos[list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)] =
                regex->get<std::string>();
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return todos;
}

// A missing group still sets defaultt to "" and leaves the other fields at ConvertHtml's defaults.
// The inner keys other than "extension" use KeyReader's case-insensitive lookup.
ConvertHtml readConvertHtml(const ordered_json* v) {
    ConvertHtml group;
    if (!v) {
        group.defaultt = "";
        return group;
    }
    if (!v->is_object()) wrongKind(key::kConvertHtml, "an object");
    // "extension" counts only when spelled exactly so.
    auto extension = v->find(key::kExtension);
    if (extension != v->end() && !extension->is_null()) {
        if (!extension->is_string()) wrongKind(key::kExtension, "a text");
        group.extension = extension->get<std::string>();
    }
    KeyReader inner(*v);
    group.path = inner.text(key::kPath);
    group.ignoreUrls = inner.texts(key::kIgnoreUrls).value_or(std::vector<std::string>{});
    group.defaultt = inner.text(key::kDefault).value_or("");
    group.relativePaths = inner.flag(key::kRelativePaths).value_or(false);
    return group;
}

// An empty path and a filesystem error both count as absent; neither throws.
bool pathExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Empty pieces are kept: "a|b" gives two parts, "a||b" gives three, and text without a bar gives
// one.
std::vector<std::string> splitAtBars(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return parts;
}

// Keys are read in table order, so the first failing key is the one reported. Each ConfigValues
// field is set whether or not its key exists. The optional LoadedSettings fields stay empty when
// their key is missing, so applyTo can keep the old value.
LoadedSettings readAll(const ordered_json& object, const SettingsLoadContext& context) {
    KeyReader r(object);
    LoadedSettings loaded;
    ConfigValues& v = loaded.values;

    v.root = context.root;
    const ordered_json* name = r.find(key::kProjectName);
    // Presence is checked first so that a missing name gets its own error class. A present name
    // that is not text then fails in r.text as the wrong kind.
    if (!name) throw BadKey{{"\"projectName\" is missing", "missing:projectName"}};
    v.projectName = r.text(key::kProjectName);

    v.projectDescription = r.text(key::kProjectDescription).value_or("");
    v.password = r.text(key::kPassword).value_or("");
    loaded.templateDefaultPage = r.text(key::kTemplateDefaultPage);
    // A missing list defaults to {"ignore"}; an explicit list, even an empty one, replaces it.
    v.ignoreDirs = cleanIgnoreNames(r.texts(key::kIgnoreDir).value_or(std::vector<std::string>{"ignore"}));
    loaded.templateDirectory = r.text(key::kTemplateDirectory);
    v.customTodos = readCustomTodos(r.find(key::kCustomTodos));

    v.lessSourceMap = false;
    v.lessLineNumbers = false;
    if (const ordered_json* less = r.find(key::kLess)) {
        if (!less->is_object()) wrongKind(key::kLess, "an object");
        KeyReader inner(*less);
        v.lessSourceMap = inner.flag(key::kSourceMap).value_or(false);
        v.lessLineNumbers = inner.flag(key::kLineNumbers).value_or(false);
    }

    v.reload = 0;
    // A missing key means 0. A number or numeric text is used as given, and anything that reads as
    // no number, such as "soon" or 1e20, fails the load rather than becoming 0.
    if (const ordered_json* reload = r.find(key::kReload)) {
        std::optional<long long> delay;
        if (reload->is_number()) delay = jsonNumber(*reload);
        else if (reload->is_string()) delay = settingsNumberText(reload->get<std::string>());
        if (!delay) wrongKind(key::kReload, "a number");
        v.reload = delay;
    }

    const ordered_json* prefixer = r.find(key::kAutoPrefixer);
    // Unlike "sass", a non-object autoPrefixer is quietly replaced by an empty object instead of
    // failing the load.
    v.autoPrefixer = (prefixer && prefixer->is_object()) ? *prefixer : ordered_json::object();

    v.sass = ordered_json::object();
    if (const ordered_json* sass = r.find(key::kSass)) {
        if (!sass->is_object()) wrongKind(key::kSass, "an object");
        v.sass = *sass;
    }

    v.debug = r.flag(key::kDebug).value_or(false);
    v.sitemap = r.flag(key::kSitemap).value_or(false);
    v.customRuby = r.flag(key::kCustomRuby).value_or(false);
    loaded.type = r.text(key::kType);
    v.publishedId = r.text(key::kPublishedId);
    v.simpleModeFileTypes = r.texts(key::kSimpleModeFileTypes);
    v.useCompass = r.flag(key::kUseCompass).value_or(false);
    v.optimiseSVG = r.flag(key::kOptimiseSVG).value_or(true);
    v.optimiseImages = r.flag(key::kOptimiseImages).value_or(true);
    v.lintScripts = r.flag(key::kLintScripts).value_or(false);

    // A missing port gives serverPort 0 and no actual port. A present but unreadable port such as
    // "x" gives neither, so serverPort is empty rather than 0.
    auto [hasPort, port] = r.port(key::kServerPort);
    v.serverPort = hasPort ? port : std::optional<long long>(0);
    v.actualServerPort = port;

    // A debug port that reads as no number ("", "x", 1e20) is unset, as a missing key is: no
    // inspector starts. Left empty, it would differ from every later load of the same file (an
    // empty port counts as a change) and each reload would restart the servers again.
    v.remoteDebugPort = r.port(key::kRemoteDebugPort).second.value_or(0);

    // actualServerHostname keeps exactly what the file says, which may be nothing. Only
    // serverHostname falls back to the host choice, or to "localhost" when the context has no
    // hostname function.
    v.actualServerHostname = r.text(key::kServerHostname);
    v.serverHostname = v.actualServerHostname;
    if (!v.serverHostname) v.serverHostname = context.hostname ? context.hostname() : std::string("localhost");

    v.simpleModePartnerServer = r.text(key::kSimpleModePartnerServer);
    v.actualSimpleModePartnerServer = v.simpleModePartnerServer;
    v.modelSource = r.text(key::kModelSource);
    v.domain = r.text(key::kDomain);
    v.convertHtml = readConvertHtml(r.find(key::kConvertHtml));

    v.actualCustomRubyAndGem = r.text(key::kCustomRubyPath);
    v.customRubyPath.reset();
    v.customGemPath.reset();
    // Both halves of "ruby|gem" must exist on disk before either is used. A missing path, or a bar
    // count other than one, leaves both reset. actualCustomRubyAndGem keeps the raw text, which
    // serverSettingsChanged compares.
    if (v.actualCustomRubyAndGem) {
        auto parts = splitAtBars(*v.actualCustomRubyAndGem);
        if (parts.size() == 2 && pathExists(parts[0]) && pathExists(parts[1])) {
            v.customRubyPath = parts[0];
            v.customGemPath = parts[1];
        }
    }
    return loaded;
}

// These keys are read after Ruby detection, so a bad key among them is reported only once
// detection has passed. "routes" must be a list of objects and is kept whole; a missing "routes"
// becomes null.
void readLastKeys(const ordered_json& object, LoadedSettings& loaded) {
    KeyReader r(object);
    ConfigValues& v = loaded.values;
    const ordered_json* routes = r.find(key::kRoutes);
    if (routes) {
        if (!routes->is_array()) wrongKind(key::kRoutes, "a list of objects");
        for (const auto& route : *routes) {
            if (!route.is_object()) wrongKind(key::kRoutes, "a list of objects");
        }
        v.routes = *routes;
    } else {
        v.routes = nullptr;
    }
    v.followLeader = r.flag(key::kFollowLeader).value_or(true);
    v.templateDefaultLayout = r.text(key::kTemplateDefaultLayout).value_or("");
    v.preprocessorLocations = r.texts(key::kPreprocessorLocations);
    loaded.preprocessorStyleOutput = r.text(key::kPreprocessorStyleOutput);
    loaded.preprocessorScriptOutput = r.text(key::kPreprocessorScriptOutput);
}

}  // namespace

// Text cases: "  +007" skips blanks, the sign and the zeros to reach '7', so it is true. "000" and
// "" run out of characters and are false. "no" is false, while "Yes" and "t" are true. A number
// counts when it is nonzero, so 0.5 is true.
std::optional<bool> settingsFlag(const ordered_json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (!value.is_string()) return std::nullopt;
    const std::string& s = value.get_ref<const std::string&>();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i == s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The text is first parsed in the user's locale with ICU's default NumberFormat, and that parse
// counts only when it consumes the whole text. Otherwise a plain decimal integer is tried, then a
// plain floating number truncated by wholeNumber. A successful ICU parse returns at once, so an
// out-of-range value there gives nothing without trying the fallbacks.
std::optional<long long> settingsNumberText(const std::string& text) {
    if (text.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_SUCCESS(status) && format) {
        auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        icu::Formattable number;
        icu::ParsePosition position(0);
        format->parse(unicode, number, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == unicode.length()) {
            UErrorCode get = U_ZERO_ERROR;
            double d = number.getDouble(get);
            if (U_SUCCESS(get)) return wholeNumber(d);
        }
    }
    long long whole = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (ec == std::errc() && end == text.data() + text.size()) return whole;
    double d = 0;
    auto [end2, ec2] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec2 == std::errc() && end2 == text.data() + text.size()) return wholeNumber(d);
    return std::nullopt;
}

// Worked case: " /build/ " trims to "/build/", then loses one slash at each end and becomes
// "build". A lone "/" stays "/", and an all-blank name becomes "". Order and duplicates are kept.
std::vector<std::string> cleanIgnoreNames(const std::vector<std::string>& names) {
    std::vector<std::string> cleaned;
    cleaned.reserve(names.size());
    for (std::string name : names) {
        size_t first = name.find_first_not_of(" \t");
        if (first == std::string::npos) {
            name.clear();
        } else {
            name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
        }
        if (name.size() > 1 && name.front() == '/') name.erase(0, 1);
        if (name.size() > 1 && name.back() == '/') name.pop_back();
        cleaned.push_back(std::move(name));
    }
    return cleaned;
}

// Only BadKey is caught, so a failure from readAll, from detection or from readLastKeys leaves
// settings empty and fills failure.
SettingsLoadOutcome readSettings(const ordered_json& object, const SettingsLoadContext& context) {
    SettingsLoadOutcome outcome;
    try {
        LoadedSettings loaded = readAll(object, context);
        ConfigValues& v = loaded.values;
        // Detection runs on every load that asks for the user's Ruby without naming one.
        if (v.customRuby && v.actualCustomRubyAndGem.value_or("").empty()) {
            // With no detector the result is the error marker, so the load fails exactly as a
            // failed detection does, with rubyNotFound set.
            std::string found = context.rubyDetector ? context.rubyDetector->details() : kCustomRubyErrorMarker;
            if (found == kCustomRubyErrorMarker) {
                throw BadKey{{kRubyNotFoundError, "ruby-not-found", true}};
            }
            v.autoRuby = found;
        }
        readLastKeys(object, loaded);
        outcome.settings = std::move(loaded);
    } catch (const BadKey& bad) {
        outcome.failure = bad.failure;
    }
    return outcome;
}

// The five optional fields are copied only when their key was present. autoRuby is copied only
// under the same condition that ran detection, so a Ruby path given in the file leaves the
// target's autoRuby unchanged.
void LoadedSettings::applyTo(ConfigValues& t) const {
    const ConfigValues& v = values;
    t.root = v.root;
    t.projectName = v.projectName;
    t.projectDescription = v.projectDescription;
    t.password = v.password;
    if (templateDefaultPage) t.templateDefaultPage = *templateDefaultPage;
    t.ignoreDirs = v.ignoreDirs;
    if (templateDirectory) t.templateDirectory = *templateDirectory;
    t.customTodos = v.customTodos;
    t.lessSourceMap = v.lessSourceMap;
    t.lessLineNumbers = v.lessLineNumbers;
    t.reload = v.reload;
    t.autoPrefixer = v.autoPrefixer;
    t.sass = v.sass;
    t.debug = v.debug;
    t.sitemap = v.sitemap;
    t.customRuby = v.customRuby;
    if (type) t.type = *type;
    t.publishedId = v.publishedId;
    t.simpleModeFileTypes = v.simpleModeFileTypes;
    t.useCompass = v.useCompass;
    t.optimiseSVG = v.optimiseSVG;
    t.optimiseImages = v.optimiseImages;
    t.lintScripts = v.lintScripts;
    t.serverPort = v.serverPort;
    t.actualServerPort = v.actualServerPort;
    t.remoteDebugPort = v.remoteDebugPort;
    t.serverHostname = v.serverHostname;
    t.actualServerHostname = v.actualServerHostname;
    t.simpleModePartnerServer = v.simpleModePartnerServer;
    t.actualSimpleModePartnerServer = v.actualSimpleModePartnerServer;
    t.modelSource = v.modelSource;
    t.domain = v.domain;
    t.convertHtml = v.convertHtml;
    t.actualCustomRubyAndGem = v.actualCustomRubyAndGem;
    t.customRubyPath = v.customRubyPath;
    t.customGemPath = v.customGemPath;
    if (v.customRuby && v.actualCustomRubyAndGem.value_or("").empty()) t.autoRuby = v.autoRuby;
    t.routes = v.routes;
    t.followLeader = v.followLeader;
    t.templateDefaultLayout = v.templateDefaultLayout;
    t.preprocessorLocations = v.preprocessorLocations;
    if (preprocessorStyleOutput) t.preprocessorStyleOutput = *preprocessorStyleOutput;
    if (preprocessorScriptOutput) t.preprocessorScriptOutput = *preprocessorScriptOutput;
}

// Only what the servers and tool processes were started with is compared, so a change to
// projectName, password or reload alone does not count. A missing actual port is compared as -1,
// so going from no port to 0 counts as a change.
bool serverSettingsChanged(const ConfigValues& before, const ConfigValues& after) {
    if (before.actualServerPort.value_or(-1) != after.actualServerPort.value_or(-1)) return true;
    // A debug port that was unset before (no settings loaded yet) always counts as a change; a
    // load always sets one, 0 when the file names none that can be used.
    if (!before.remoteDebugPort || *before.remoteDebugPort != after.remoteDebugPort.value_or(0)) return true;
    if (before.actualServerHostname != after.actualServerHostname) return true;
    if (before.actualSimpleModePartnerServer != after.actualSimpleModePartnerServer) return true;
    if (before.actualCustomRubyAndGem != after.actualCustomRubyAndGem) return true;
    if (before.autoRuby != after.autoRuby) return true;
    if (before.customTodos != after.customTodos) return true;
    if (!sameJsonContent(before.sass, after.sass)) return true;
    if (before.ignoreDirs != after.ignoreDirs) return true;
    return before.customRuby != after.customRuby || before.followLeader != after.followLeader ||
           before.lessLineNumbers != after.lessLineNumbers || before.lessSourceMap != after.lessSourceMap;
}

}  // namespace vantrel
