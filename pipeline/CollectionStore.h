#pragma once
// Loads the collections store that the collections runner leaves in
// R/"collections/.cache/indexed.json" into the pair of maps that the preview server answers
// collection queries and entry pages from:
//   collectionStore  the store object X as read (name → {"collection", "index"});
//   collection       the previous entries (none in a full pass) plus every path K → entry of
//                    every member's "collection"; a later member wins a shared path.
// A pass that is not full only adds and replaces entries. Both maps are built aside and
// handed over together, so readers never see one without the other; they are shared immutable
// values that requests hold by reference count.
#include <filesystem>
#include <memory>
#include <optional>

#include "core/Json.h"

namespace vantrel {

struct CollectionMaps {
    std::shared_ptr<const ordered_json> collection;
    std::shared_ptr<const ordered_json> collectionStore;
};

// The path of the store below a project root.
std::filesystem::path collectionStorePath(const std::filesystem::path& root);

// Reads the store leniently (invalid UTF-8 is replaced). Nothing when the file is missing,
// unreadable, not JSON or not an object (the last three are logged once each call).
std::optional<ordered_json> readCollectionStore(const std::filesystem::path& root);

// The maps to install after a collections run. Nothing means "leave the maps as they are":
// the store was missing or broken in a pass that is not full. A full pass always gets maps,
// the empty pair when the store is missing or broken. Members, entry lists and entries of the
// wrong JSON type are skipped. Never throws.
std::optional<CollectionMaps> loadCollectionStore(const std::filesystem::path& root, bool fullPass,
                                                  const std::shared_ptr<const ordered_json>& previousCollection);

// The merge on its own: `previous` (ignored when null or not an object) plus the entries of
// every member of `store`.
ordered_json mergedCollection(const ordered_json* previous, const ordered_json& store);

}  // namespace vantrel
