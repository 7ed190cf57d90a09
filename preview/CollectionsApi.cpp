/*
 * Builds the JSON reply of the collections query from one snapshot of the collection maps.
 * collectionsBody finds the store member named by the query. pagedBody then reads page, rpp and
 * order, and gathers entries either whole or through filteredEntries. It keeps the published ones,
 * sorts them by exact tick comparison, and turns one page of them into items with itemFor. Every
 * step reads the shared snapshot through pointers, and only the chosen page's members are copied.
 */
#include "preview/CollectionsApi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Log.h"
#include "core/IntegerValue.h"
#include "core/QueryPairs.h"

namespace vantrel {

namespace {

// This is both the default page size and its cap: any "rpp" outside 1..50 falls back to it, so 0
// and 200 both give 50.
constexpr std::int64_t kMaxRecordsPerPage = 50;

// A "ticks" value held exactly: JSON integers as 128-bit, other numbers as double.
struct Ticks {
    bool isInteger = true;
    __int128 integer = 0;
    double real = 0.0;
};

// A missing ticks member, a string, null or a non-finite float all leave the default integer 0, so
// such entries sort as time zero.
Ticks ticksOf(const ordered_json& entry) {
    Ticks t;
    const auto it = entry.find("ticks");
    if (it == entry.end()) return t;
    // Unsigned is tested first because is_number_integer is also true for unsigned values, and a
    // uint64 above the int64 range would not survive the signed read.
    if (it->is_number_unsigned()) {
        t.integer = static_cast<__int128>(it->get<std::uint64_t>());
    } else if (it->is_number_integer()) {
        t.integer = static_cast<__int128>(it->get<std::int64_t>());
    } else if (it->is_number_float()) {
        const double d = it->get<double>();
        if (std::isfinite(d)) {
            t.isInteger = false;
            t.real = d;
        }
    }
    return t;
}

// -1, 0 or 1 as an integer compares with a finite double, without rounding either.
int compareIntegerWithReal(__int128 i, double d) {
    // Every int64/uint64 lies within ±2^64.
    constexpr double kTwo64 = 18446744073709551616.0;
    // A double at or past 2^64 exceeds every integer held here, and one at or below -2^64 is below
    // them all. These tests also keep the cast below within range.
    if (d >= kTwo64) return -1;
    if (d <= -kTwo64) return 1;
    const double whole = std::floor(d);
    const __int128 w = static_cast<__int128>(whole);
    if (i < w) return -1;
    if (i > w) return 1;
    // Example: i = 3, d = 3.5 floors to 3, the integers tie and d exceeds whole, so -1. With d =
    // -2.5 and i = -3, the floor is -3, so the answer is again -1.
    return d > whole ? -1 : 0;
}

int compareTicks(const Ticks& a, const Ticks& b) {
    if (a.isInteger && b.isInteger) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    if (!a.isInteger && !b.isInteger) return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
    if (a.isInteger) return compareIntegerWithReal(a.integer, b.real);
    return -compareIntegerWithReal(b.integer, a.real);
}

// Numbers count as published only when non-zero, so 0 and 0.0 are unpublished. Strings, null and a
// missing member are never published.
bool isPublished(const ordered_json& entry) {
    const auto it = entry.find("published");
    if (it == entry.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_float()) return it->get<double>() != 0.0;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>() != 0;
    if (it->is_number_integer()) return it->get<std::int64_t>() != 0;
    return false;
}

bool isDroppedKey(const std::string& key) {
    static const std::unordered_set<std::string> dropped = {
        "body", "ticks", "title", "published", "slug", "layout", "date", "month", "year"};
    // rfind at position 0 is a prefix test: every key starting with "vantrel_" is dropped,
    // including vantrel_date, which itemFor has already placed as "date".
    return dropped.count(key) > 0 || key.rfind("vantrel_", 0) == 0;
}

ordered_json memberOr(const ordered_json& entry, const char* key) {
    const auto it = entry.find(key);
    return it == entry.end() ? ordered_json(nullptr) : *it;
}

// ordered_json keeps insertion order, so the four fixed members come first, null when absent. The
// loop then appends the remaining members in the entry's own order, skipping the dropped keys.
ordered_json itemFor(const ordered_json& entry) {
    ordered_json item = ordered_json::object();
    item["slug"] = memberOr(entry, "slug");
    item["date"] = memberOr(entry, "vantrel_date");
    item["title"] = memberOr(entry, "title");
    item["body"] = memberOr(entry, "body");
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (!isDroppedKey(it.key())) item[it.key()] = it.value();
    }
    return item;
}

const ordered_json* objectMember(const ordered_json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) return nullptr;
    return &*it;
}

struct Candidate {
    const ordered_json* entry;
    Ticks ticks;
};

// The entries that the filters name: for each filter the index list of field → value (or of
// "transliterated-" + field when the index has no such field at all), united, each path once
// in the order first met; paths that the collection lacks are skipped. Objects look keys up
// one by one, so the paths are gathered first and matched in one walk over the collection.
std::vector<const ordered_json*> filteredEntries(const ordered_json& collection,
                                                 const ordered_json& index,
                                                 const std::vector<std::pair<std::string, std::string>>& filters) {
    std::unordered_map<std::string_view, size_t> rank;  // path → place in first-met order
    for (const auto& [field, value] : filters) {
        const ordered_json* values = nullptr;
        if (index.is_object()) {
            const auto it = index.find(field);
            if (it != index.end()) {
                // A field that is present but not an object gives no list. Only a field wholly
                // absent from the index falls back to its "transliterated-" form.
                if (it->is_object()) values = &*it;
            } else {
                values = objectMember(index, "transliterated-" + field);
            }
        }
        if (!values) continue;
        const auto list = values->find(value);
        if (list == values->end() || !list->is_array()) continue;
        for (const auto& path : *list) {
            // rank.size() is read before the insert, so places run 0, 1, 2 without gaps. A path
            // met again keeps its first place, and the place offered for it is discarded.
            if (path.is_string()) rank.emplace(path.get_ref<const std::string&>(), rank.size());
        }
    }
    std::vector<const ordered_json*> slots(rank.size(), nullptr);
    if (!rank.empty()) {
        for (auto it = collection.begin(); it != collection.end(); ++it) {
            const auto found = rank.find(it.key());
            // The slot check keeps the first collection member found for a path. Slots left null
            // are paths the collection lacks, and the loop below drops them.
            if (found != rank.end() && !slots[found->second]) slots[found->second] = &it.value();
        }
    }
    std::vector<const ordered_json*> entries;
    entries.reserve(slots.size());
    for (const auto* entry : slots) {
        if (entry) entries.push_back(entry);
    }
    return entries;
}

std::string pagedBody(const ordered_json& storeEntry, const ordered_json& pairs) {
    std::int64_t page = 1;
    std::int64_t perPage = kMaxRecordsPerPage;
    std::string order;
    std::vector<std::pair<std::string, std::string>> filters;
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        const auto& key = it.key();
        const auto& value = it.value().get_ref<const std::string&>();
        if (key == "collection") continue;
        if (key == "page") page = integerValue(value);
        else if (key == "rpp") perPage = integerValue(value);
        else if (key == "order") order = value;
        else filters.emplace_back(key, value);
    }
    if (perPage > kMaxRecordsPerPage || perPage < 1) perPage = kMaxRecordsPerPage;

    // A missing or non-object collection or index acts as an empty object, giving zero records
    // rather than an error.
    static const ordered_json empty = ordered_json::object();
    const ordered_json* collection = objectMember(storeEntry, "collection");
    if (!collection) collection = &empty;
    const ordered_json* index = objectMember(storeEntry, "index");
    if (!index) index = &empty;

    std::vector<const ordered_json*> entries;
    // Without filters every member goes in, in the collection's stored order. Non-object members
    // fall out with the unpublished ones below.
    if (filters.empty()) {
        entries.reserve(collection->size());
        for (const auto& entry : *collection) entries.push_back(&entry);
    } else {
        entries = filteredEntries(*collection, *index, filters);
    }

    std::vector<Candidate> published;
    published.reserve(entries.size());
    for (const auto* entry : entries) {
        if (entry->is_object() && isPublished(*entry)) published.push_back({entry, ticksOf(*entry)});
    }
    const bool ascending = order == "asc";
    // stable_sort keeps the gathering order among equal ticks. Any order other than exactly "asc"
    // sorts newest first.
    std::stable_sort(published.begin(), published.end(), [ascending](const Candidate& a, const Candidate& b) {
        const int c = compareTicks(a.ticks, b.ticks);
        return ascending ? c < 0 : c > 0;
    });

    const auto total = static_cast<std::int64_t>(published.size());
    // Ceiling division: 7 records at 3 a page give (7+2)/3 = 3 pages, and page 3 starts at index 6
    // with min capping its end at 7. Zero records give 0 pages, so no page is in range and the
    // array stays empty.
    const std::int64_t totalPages = (total + perPage - 1) / perPage;
    ordered_json items = ordered_json::array();
    // page is never clamped: one outside 1..total_pages is echoed back with an empty collection
    // array.
    if (page >= 1 && page <= totalPages) {
        const std::int64_t first = (page - 1) * perPage;
        const std::int64_t last = std::min(total, first + perPage);
        for (std::int64_t i = first; i < last; ++i) items.push_back(itemFor(*published[static_cast<size_t>(i)].entry));
    }

    ordered_json body = ordered_json::object();
    body["total_records"] = total;
    body["records_per_page"] = perPage;
    body["page"] = page;
    body["total_pages"] = totalPages;
    body["collection"] = std::move(items);
    return json::pretty(body);
}

}  // namespace

std::string collectionsBody(std::string_view rawQuery, const CollectionsSnapshot& snapshot) {
    try {
        const ordered_json* collection = snapshot.collection.get();
        // A missing or empty entry map answers the fixed no-collections body, even when the store
        // lists names.
        if (!collection || !collection->is_object() || collection->empty())
            return std::string(kNoCollectionsBody);

        static const ordered_json emptyStore = ordered_json::object();
        // A missing or non-object store acts as empty: it lists no names, and every named
        // collection is reported as not found.
        const ordered_json& store =
            snapshot.collectionStore && snapshot.collectionStore->is_object() ? *snapshot.collectionStore
                                                                              : emptyStore;
        const ordered_json pairs = splitQueryPairs(rawQuery);
        const auto name = json::stringAt(pairs, "collection");
        if (!name || name->empty()) {
            ordered_json names = ordered_json::array();
            for (auto it = store.begin(); it != store.end(); ++it) names.push_back(it.key());
            return json::pretty(names);
        }
        const auto member = store.find(*name);
        // An unknown collection name gets the empty text rather than an error body.
        if (member == store.end()) return std::string();
        return pagedBody(*member, pairs);
    } catch (const std::exception& e) {
        // Only allocation can fail here; the request then gets the empty body.
        logLine(std::string("collections query failed: ") + e.what());
        return std::string();
    }
}

}  // namespace vantrel
