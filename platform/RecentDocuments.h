#pragma once
// The recent projects: absolute folder paths without a trailing "/", newest first, each once,
// at most ten, kept in a JSON list (by default "recent-documents.json" in `AppFolders::data()`,
// `$XDG_DATA_HOME/Vantrel` when that is the user's own) written on every change as a state file
// (platform/StateFile.h: whole or not at all, never through a link). A missing or empty file reads as an empty list; a file that
// cannot be read or is not a JSON list is kept as "recent-documents.json.broken" first
// (platform/StateFile.h), so the next change never overwrites the entries it held.
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel {

class RecentDocuments {
public:
    static constexpr size_t kLimit = 10;
    explicit RecentDocuments(std::filesystem::path file = defaultFile());

    static std::filesystem::path defaultFile();
    void add(const std::string& folder);
    // Drops `folder` (as listed); the others keep their order. Nothing is written when it is
    // not listed.
    void remove(const std::string& folder);
    std::vector<std::string> list() const;

private:
    void write(const std::vector<std::string>& items);
    std::filesystem::path file_;
};

}  // namespace vantrel
