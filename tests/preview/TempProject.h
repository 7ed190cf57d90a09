/*
 * Gives each test its own folder under the system temp directory, named from the process id and a
 * random number so concurrent test processes get separate folders. Files are written into it by
 * relative path, creating any parent folders. The whole tree is deleted when the object is
 * destroyed, and copying is disabled so only one object owns that folder.
 */
#pragma once
// A throw-away project folder for one test, removed when the test ends.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <unistd.h>

namespace vantrel::testing {

class TempProject {
public:
    TempProject() {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("vantrel-pages-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(root_);
    }
    ~TempProject() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing, and a failed removal is
        // ignored.
        std::filesystem::remove_all(root_, ec);
    }
    TempProject(const TempProject&) = delete;
    TempProject& operator=(const TempProject&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path write(std::string_view relative, std::string_view text) const {
        auto path = root_ / std::filesystem::path(std::string(relative));
        std::filesystem::create_directories(path.parent_path());
        // Truncating in binary mode means rewriting a path leaves exactly the new text, with no
        // newline translation.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        return path;
    }
    void remove(std::string_view relative) const { std::filesystem::remove(root_ / std::string(relative)); }

private:
    std::filesystem::path root_;
};

}  // namespace vantrel::testing
