/*
 * Writes compile results and to-dos as JSON objects and reads them back, refusing anything whose
 * shape does not fit. The readers fill a default record and copy each present field through
 * readText. A missing or null field keeps the default, and a field of another kind makes the whole
 * record fail. The list readers apply the record readers to every entry of one array in a notice
 * dictionary.
 */
#include "core/RecordJson.h"

namespace vantrel {
namespace {

// A text field: absent is "", another kind fails.
bool readText(const ordered_json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    // Null and missing are read alike, leaving `out` as it was.
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

ordered_json compileResultJson(const CompileResult& r) {
    ordered_json j = {{"filePath", r.filePath}, {"type", r.type}, {"exception", r.exception}};
    // Empty texts and an unset line are left out of the object; the reader then keeps the record's
    // default for them.
    if (!r.title.empty()) j["title"] = r.title;
    if (!r.importFilePath.empty()) j["importFilePath"] = r.importFilePath;
    if (!r.clickThruFilePath.empty()) j["clickThruFilePath"] = r.clickThruFilePath;
    if (r.line) j["line"] = *r.line;
    if (!r.missingLayoutIncludeFilepath.empty()) j["missingLayoutIncludeFilepath"] = r.missingLayoutIncludeFilepath;
    return j;
}

std::optional<CompileResult> compileResultFromJson(const ordered_json& j) {
    if (!j.is_object()) return std::nullopt;
    CompileResult r;
    if (!readText(j, "filePath", r.filePath) || !readText(j, "type", r.type) ||
        !readText(j, "exception", r.exception) || !readText(j, "title", r.title) ||
        !readText(j, "importFilePath", r.importFilePath) || !readText(j, "clickThruFilePath", r.clickThruFilePath) ||
        !readText(j, "missingLayoutIncludeFilepath", r.missingLayoutIncludeFilepath))
        return std::nullopt;
    auto line = j.find("line");
    if (line != j.end() && !line->is_null()) {
        // Only a JSON integer is accepted: 3 reads, while 3.0 or "3" refuses the whole record.
        if (!line->is_number_integer()) return std::nullopt;
        r.line = line->get<long>();
    }
    return r;
}

ordered_json toDoJson(const ToDo& t) { return {{"file", t.file}, {"message", t.message}, {"custom", t.custom}}; }

std::optional<ToDo> toDoFromJson(const ordered_json& j) {
    if (!j.is_object()) return std::nullopt;
    ToDo t;
    if (!readText(j, "file", t.file) || !readText(j, "message", t.message)) return std::nullopt;
    auto custom = j.find("custom");
    if (custom != j.end() && !custom->is_null()) {
        if (!custom->is_boolean()) return std::nullopt;
        t.custom = custom->get<bool>();
    }
    return t;
}

std::optional<std::vector<CompileResult>> compileResultsAt(const ordered_json& info, std::string_view key) {
    if (!info.is_object()) return std::nullopt;
    auto it = info.find(std::string(key));
    if (it == info.end() || !it->is_array()) return std::nullopt;
    std::vector<CompileResult> out;
    for (const auto& entry : *it) {
        auto r = compileResultFromJson(entry);
        // A single unreadable entry refuses the whole list rather than being skipped.
        if (!r) return std::nullopt;
        out.push_back(std::move(*r));
    }
    return out;
}

std::optional<std::vector<ToDo>> toDosAt(const ordered_json& info, std::string_view key) {
    if (!info.is_object()) return std::nullopt;
    auto it = info.find(std::string(key));
    if (it == info.end() || !it->is_array()) return std::nullopt;
    std::vector<ToDo> out;
    for (const auto& entry : *it) {
        auto t = toDoFromJson(entry);
        if (!t) return std::nullopt;
        out.push_back(std::move(*t));
    }
    return out;
}

}  // namespace vantrel
