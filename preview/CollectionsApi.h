#pragma once
// The collections query: "/_collections?collection=blog&tag=news&rpp=10&page=2" answers the
// published entries of one collection as JSON, filtered, ordered by time and paged.
//
// A pure function of the raw query and one snapshot of the two collection maps, which the
// build pass replaces as a pair (shared immutable values: a request holds them by reference
// count and never copies them). The router wraps the body in a dynamic reply with
// "Cache-Control" "max-age=0" and "Content-Type" "application/json", status 200, whatever the
// outcome, the empty body included.
//
//   collection       entry path → entry, over all collections
//   collectionStore  name → { "collection": path → entry,
//                             "index": field → value → [entry path] }
//
// Parameters (exact case): "collection", "page" (1 when absent), "rpp" (50 when absent; above
// 50 becomes 50, below 1 also 50) and "order" ("asc" exactly sorts oldest first). Every other
// pair is a filter field=value; filters are united, not intersected.
#include <memory>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel {

struct CollectionsSnapshot {
    std::shared_ptr<const ordered_json> collection;
    std::shared_ptr<const ordered_json> collectionStore;
};

// The exact body for a project without collections.
inline constexpr std::string_view kNoCollectionsBody =
    "{ \"error\": \"This project has 0 collections\" }";

// The reply body for the raw (still percent-encoded) query text, without the "?".
//   - no entries in `collection` (none, empty or no object): kNoCollectionsBody;
//   - no or an empty "collection" parameter: the store's collection names, a JSON array;
//   - a name the store lacks: the empty text;
//   - otherwise { total_records, records_per_page, page, total_pages, collection: [items] }.
// Every JSON body is pretty-printed with invalid UTF-8 replaced. Never throws.
std::string collectionsBody(std::string_view rawQuery, const CollectionsSnapshot& snapshot);

}  // namespace vantrel
