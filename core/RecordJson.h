#pragma once
// The issue and to-do records as they travel in the hub's "actualerrors" and "actualtodos"
// notices: one writer and one reader for each. A reader takes what the writer gives; a value of
// another kind (not an object, a field of the wrong type) gives nothing, so a list with such an
// entry is refused whole.
#include <optional>
#include <vector>

#include "core/CompileResult.h"
#include "core/Json.h"
#include "core/ToDo.h"

namespace vantrel {

ordered_json compileResultJson(const CompileResult& r);
std::optional<CompileResult> compileResultFromJson(const ordered_json& j);
ordered_json toDoJson(const ToDo& t);
std::optional<ToDo> toDoFromJson(const ordered_json& j);

// The list under `key` of a notice's user info; nothing when the key is missing, not a list, or
// an entry does not read.
std::optional<std::vector<CompileResult>> compileResultsAt(const ordered_json& info, std::string_view key);
std::optional<std::vector<ToDo>> toDosAt(const ordered_json& info, std::string_view key);

}  // namespace vantrel
