#pragma once
// Bringing a project's "vantrel.json" written by older versions up to date, in place. Safe to
// run on any thread: the file is replaced atomically and only when something changed.
#include <filesystem>
#include <string>

namespace vantrel {

// Migrates "vantrel.json" in `folder`. A missing or empty file does nothing; one that does not
// parse only logs "problem with vantrel.json: <reason>"; one that holds no object is left alone.
void fixTheConfig(const std::filesystem::path& folder);

// A JSON reader's error description without the excerpt of the file it quotes (which may hold a
// password): the message and the position stay.
std::string parseErrorWithoutExcerpt(const std::string& description);

}  // namespace vantrel
