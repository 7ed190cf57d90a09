/*
 * Builds the model a page template renders with. It reads the page's own JSON from the configured
 * model source, a custom model URL or path, or models/<page>.json. Keys from a collection entry
 * are laid over it, and it is wrapped with a "vantrel" section of page and project facts, the
 * request's query and form pairs, and a "_global" model. Any parse or JSON failure becomes status
 * 500 with a "Model Error" text that names the page's model file. On success the model is also
 * serialized to JSON and Base64-encoded.
 */
#include "preview/PageModel.h"
#include "preview/PageUtilities.h"

#include <openssl/evp.h>

#include "core/Ascii.h"
#include "core/Utilities.h"
#include "platform/CaseFold.h"
#include "core/QueryPairs.h"

namespace vantrel {

namespace fs = std::filesystem;

namespace {

// Keys of a collection entry that are not the page's data.
constexpr const char* kEntryOnlyKeys[] = {"layout", "body", "ticks", "vantrel_month_year", "vantrel_date"};

// Thrown inside `getModel` and caught there, so the reason ends up in the response's error text.
struct ModelFailure {
    std::string reason;
};

// The text is made valid UTF-8 before parsing. `what` prefixes the parser's error, for example
// "models/_global.json: …".
ordered_json parseOrFail(const std::string& text, const std::string& what) {
    auto parsed = json::parse(validUtf8(text));
    if (!parsed) throw ModelFailure{what.empty() ? parsed.error : what + ": " + parsed.error};
    return std::move(*parsed.value);
}

// Deletes the extension of the last path component, as a path-extension removal does.
std::string deletingPathExtension(std::string_view path) {
    // "/blog/post.html" becomes "/blog/post" and "/docs/" becomes "/docs". "/a.b/c", ".hidden" and
    // "name." are left as they are, because a dot must fall inside the last name and must not be
    // its first or last character.
    std::string p(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && dot > nameStart && dot + 1 < p.size()) p.erase(dot);
    return p;
}

bool startsWithHttp(std::string_view text) {
    if (text.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i)
        if (ascii::toLower(text[i]) != "http"[i]) return false;
    return true;
}

std::optional<fs::path> modelFile(const PageSettings& config, const fs::path& root, const std::string& name) {
    auto found = CaseFold::resolve(root, config.rootModels + "/" + name + ".json");
    std::error_code ec;
    if (found && fs::is_regular_file(*found, ec)) return found;
    return std::nullopt;
}

}  // namespace

// "/" gives the configured default page and "/about.html" gives "about". An empty URL stays empty.
std::string pageNameForUrl(std::string_view url, const PageSettings& config) {
    std::string name = deletingPathExtension(url);
    if (name == "/") return config.templateDefaultPage;
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

// Output is 4 characters per 3 input bytes, rounded up, so 5 bytes give 8. The length returned by
// `EVP_EncodeBlock` trims the buffer, and a negative length gives an empty text.
std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return out;
}

ModelResponse Utilities::getModel(const fs::path& root, std::string_view url, std::string_view queryString,
                                  std::string_view formString, const PageSettings& config,
                                  std::string_view customModel, const ordered_json* metaModel,
                                  const ordered_json* routeVariables, ModelSourceService* sourcePointer) {
    // `sourcePointer` is dereferenced unconditionally, so callers must pass a valid service.
    ModelSourceService& source = *sourcePointer;
    ModelResponse response;
    const std::string page = pageNameForUrl(url, config);
    // Files are looked up under the once-decoded name; "url" keeps the text as requested.
    const std::string filePage = percentDecode(page).value_or(page);
    // A non-empty model source takes priority over both a custom model and the model files.
    const bool fromSource = config.modelSource && !config.modelSource->empty();

    try {
        std::string text;
        if (fromSource) {
            text = source.sourceService({{"path", filePage}, {"service", *config.modelSource}});
        } else if (!customModel.empty()) {
            // An http(s) custom model goes through the source service with an empty service name.
            // Anything else is read as a local path, and a path that is not a regular file leaves
            // the text empty.
            if (startsWithHttp(customModel)) {
                text = source.sourceService({{"path", std::string(customModel)}, {"service", ""}});
            } else {
                std::error_code ec;
                if (fs::is_regular_file(fs::path(customModel), ec))
                    text = Utilities::stringWithContentsOfFile(fs::path(customModel));
            }
        } else if (auto file = modelFile(config, root, filePage)) {
            text = Utilities::stringWithContentsOfFile(*file);
        }
        // A missing or empty model parses as an empty object instead of failing.
        if (text.empty()) text = "{}";
        response.modelString = text;

        ordered_json own = parseOrFail(text, "");

        ordered_json vantrel = ordered_json::object();
        vantrel["url"] = validUtf8(page);
        vantrel["project_description"] = config.projectDescription.value_or("");
        vantrel["project_name"] = config.projectName.value_or("");
        if (routeVariables) vantrel["route"] = *routeVariables;

        if (metaModel) {
            // The entry's keys overwrite the page's own keys, except the entry-only keys. An entry
            // {"title":"T","body":"…"} sets only "title".
            if (!own.is_object()) throw ModelFailure{"the model is not an object, so the collection entry cannot be laid over it"};
            if (metaModel->is_object()) {
                for (const auto& [key, value] : metaModel->items()) {
                    bool skip = false;
                    for (const char* entryOnly : kEntryOnlyKeys) skip = skip || key == entryOnly;
                    if (!skip) own[key] = value;
                }
            }
        }

        vantrel["debug"] = config.debug;
        // A malformed sitemap fails the whole model, not just the sitemap.
        if (auto sitemap = modelFile(config, root, "_sitemap"))
            vantrel["sitemap"] = parseOrFail(Utilities::stringWithContentsOfFile(*sitemap), "models/_sitemap.json");

        ordered_json model = ordered_json::object();
        model["vantrel"] = std::move(vantrel);
        model["model"] = std::move(own);

        ordered_json requestPairs = ordered_json::object();
        ordered_json query = splitQueryPairs(queryString);
        ordered_json form = splitQueryPairs(formString);
        // "form" and "query" are added only when non-empty, and "request" is left out when both
        // are empty.
        if (!form.empty()) requestPairs["form"] = std::move(form);
        if (!query.empty()) requestPairs["query"] = std::move(query);
        if (!requestPairs.empty()) model["request"] = std::move(requestPairs);

        if (fromSource) {
            std::string global = source.sourceService({{"path", "_global"}, {"service", *config.modelSource}});
            // From the model source, an empty reply for "_global" means there is no global model.
            if (!global.empty()) model["global"] = parseOrFail(global, "_global from the model source");
        } else if (auto global = modelFile(config, root, "_global")) {
            model["global"] = parseOrFail(Utilities::stringWithContentsOfFile(*global), "models/_global.json");
        }

        response.status = 200;
        response.encodedString = base64(json::dump(model));
        response.model = std::move(model);
    } catch (const ModelFailure& failure) {
        // The model is reset and the encoding cleared, but `modelString` keeps the text that was
        // read. The error always names the page's model file, and the reason names "_global" or
        // the sitemap when the failure came from one of them.
        response.status = 500;
        response.model = ordered_json::object();
        response.encodedString.clear();
        response.error = "Model Error: models/" + filePage + ".json, " + failure.reason;
    } catch (const ordered_json::exception& e) {
        response.status = 500;
        response.model = ordered_json::object();
        response.encodedString.clear();
        response.error = "Model Error: models/" + filePage + ".json, " + e.what();
    }
    return response;
}

}  // namespace vantrel
