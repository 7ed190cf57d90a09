/*
 * Settings holder over one `Shared<ConfigValues>`, whose setters are each a one-field `update`,
 * plus `sameJsonContent`, a recursive JSON comparison that ignores the key order of objects.
 */
#include "core/Config.h"

#include <utility>

namespace vantrel {

Config::Config() : Config(ConfigValues{}) {}

Config::Config(ConfigValues values) : values_(std::move(values)) {}

Config::Snapshot Config::snapshot() const { return values_.get(); }

Config::Snapshot Config::update(const std::function<void(ConfigValues&)>& change) { return values_.update(change); }

// Each setter publishes on its own, so two setters called in a row let a reader catch the snapshot
// that holds only the first change; `update` changes several fields in one publish.
void Config::setServerPort(std::optional<long long> port) {
    update([&](ConfigValues& v) { v.serverPort = port; });
}

void Config::setServerHostname(std::optional<std::string> hostname) {
    update([&](ConfigValues& v) { v.serverHostname = std::move(hostname); });
}

void Config::setDebug(bool debug) {
    update([&](ConfigValues& v) { v.debug = debug; });
}

void Config::setPublishedId(std::optional<std::string> publishedId) {
    update([&](ConfigValues& v) { v.publishedId = std::move(publishedId); });
}

void Config::setTemplateDefaultLayout(std::string layout) {
    update([&](ConfigValues& v) { v.templateDefaultLayout = std::move(layout); });
}

void Config::setRoot(std::optional<std::string> root) {
    update([&](ConfigValues& v) { v.root = std::move(root); });
}

void Config::setProjectName(std::optional<std::string> projectName) {
    update([&](ConfigValues& v) { v.projectName = std::move(projectName); });
}

// Null pointers become empty objects, so both fields stay non-null. Both are swapped in one
// update, so no snapshot pairs a new collection with an old store.
void Config::setCollections(std::shared_ptr<const ordered_json> collection,
                            std::shared_ptr<const ordered_json> collectionStore) {
    if (!collection) collection = std::make_shared<const ordered_json>(ordered_json::object());
    if (!collectionStore) collectionStore = std::make_shared<const ordered_json>(ordered_json::object());
    update([&](ConfigValues& v) {
        v.collection = std::move(collection);
        v.collectionStore = std::move(collectionStore);
    });
}

// Objects match when they have the same size and every key of `a` is found in `b` with a matching
// value; arrays match element by element in order; other values use `==`.
// {"a":1,"b":[{"x":1,"y":2}]} matches {"b":[{"y":2,"x":1}],"a":1}.
bool sameJsonContent(const ordered_json& a, const ordered_json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !sameJsonContent(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (!sameJsonContent(a[i], b[i])) return false;
        }
        return true;
    }
    return a == b;
}

}  // namespace vantrel
