/*
 * Reads the collections store JSON below a project root and builds from it the pair of maps that a
 * collections run installs. readCollectionStore gives the parsed object or nothing.
 * mergedCollection lays every member's "collection" entries over a copy of the previous map.
 * loadCollectionStore picks that previous map by pass kind, wraps both results as shared immutable
 * values and turns any exception into nothing.
 */
#include "pipeline/CollectionStore.h"

#include <fstream>
#include <sstream>
#include <unordered_map>

#include "core/Log.h"
#include "core/QueryPairs.h"

namespace vantrel {

std::filesystem::path collectionStorePath(const std::filesystem::path& root) {
    return root / "collections" / ".cache" / "indexed.json";
}

std::optional<ordered_json> readCollectionStore(const std::filesystem::path& root) {
    const auto path = collectionStorePath(root);
    std::error_code ec;
    // The error_code overload does not throw, so a missing path or a failed status check returns
    // nothing quietly, without a log line.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        logLine("collections store unreadable: " + path.string());
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto parsed = json::parse(validUtf8(bytes.str()));
    if (!parsed) {
        logLine("collections store is not JSON: " + path.string() + ": " + parsed.error);
        return std::nullopt;
    }
    if (!parsed.value->is_object()) {
        logLine("collections store is not a JSON object: " + path.string());
        return std::nullopt;
    }
    return std::move(*parsed.value);
}

ordered_json mergedCollection(const ordered_json* previous, const ordered_json& store) {
    // Works on a copy, so the previous shared map that readers may still hold stays unchanged.
    ordered_json merged = previous && previous->is_object() ? *previous : ordered_json::object();
    if (!store.is_object()) return merged;
    // An object finds keys one by one; keep a table of places so that a store of many entries
    // merges in linear time. Appending straight to the pairs is safe: the table rules out
    // a second pair with one key.
    auto& pairs = static_cast<ordered_json::object_t::Container&>(merged.get_ref<ordered_json::object_t&>());
    std::unordered_map<std::string, size_t> places;
    places.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) places.emplace(pairs[i].first, i);
    for (const auto& member : store) {
        if (!member.is_object()) continue;
        const auto entries = member.find("collection");
        if (entries == member.end() || !entries->is_object()) continue;
        for (auto it = entries->begin(); it != entries->end(); ++it) {
            if (!it.value().is_object()) continue;
            // For example, previous {a:1} with members giving {b:2} and then {a:3}: a sits at 0, b
            // is appended at 1, and a is then replaced in place, giving {a:3, b:2} with the first
            // order kept.
            const auto [place, added] = places.emplace(it.key(), pairs.size());
            if (added)
                pairs.emplace_back(it.key(), it.value());
            else
                pairs[place->second].second = it.value();
        }
    }
    return merged;
}

std::optional<CollectionMaps> loadCollectionStore(const std::filesystem::path& root, bool fullPass,
                                                  const std::shared_ptr<const ordered_json>& previousCollection) {
    try {
        auto store = readCollectionStore(root);
        if (!store) {
            // A partial pass with no usable store keeps the installed maps; a full pass resets
            // them to empty.
            if (!fullPass) return std::nullopt;
            return CollectionMaps{std::make_shared<const ordered_json>(ordered_json::object()),
                                  std::make_shared<const ordered_json>(ordered_json::object())};
        }
        // A full pass starts from nothing, so entries that left the store disappear; a partial
        // pass only adds and replaces.
        const ordered_json* previous = fullPass ? nullptr : previousCollection.get();
        auto collection = std::make_shared<const ordered_json>(mergedCollection(previous, *store));
        // The store is moved only after the merge has read it.
        auto collectionStore = std::make_shared<const ordered_json>(std::move(*store));
        return CollectionMaps{std::move(collection), std::move(collectionStore)};
    } catch (const std::exception& e) {
        logLine(std::string("collections store not loaded: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace vantrel
