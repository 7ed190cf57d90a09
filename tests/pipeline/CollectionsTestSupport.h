/*
 * Helpers for the collection tests. TempProject makes a fresh folder under the system temporary
 * directory and removes it, with everything in it, when it is destroyed. writeStore and copyStore
 * put a store file at collections/.cache/indexed.json inside that folder, making the folders
 * first. shared parses JSON text into a shared read-only document, and fixture builds a path into
 * the collections fixtures folder.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/Json.h"

namespace vantrel::test {

// A project folder of its own under the temporary directory, removed afterwards.
class TempProject {
public:
    TempProject() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern is kept as a mutable
        // string and its buffer is handed over. If it fails, the constructor throws, and no
        // destructor runs for a half-made folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-collections-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempProject() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }

    void writeStore(const std::string& text) const {
        const auto cache = root_ / "collections" / ".cache";
        std::filesystem::create_directories(cache);
        std::ofstream(cache / "indexed.json", std::ios::binary) << text;
    }
    void copyStore(const std::filesystem::path& from) const {
        std::filesystem::create_directories(root_ / "collections" / ".cache");
        std::filesystem::copy_file(from, root_ / "collections" / ".cache" / "indexed.json",
                                   std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::filesystem::path root_;
};

inline std::shared_ptr<const ordered_json> shared(const std::string& text) {
    auto parsed = json::parse(text);
    // A parse failure is recorded as a non-fatal test failure that shows the text, and a null
    // document is returned so the caller can carry on.
    EXPECT_TRUE(parsed) << text;
    return std::make_shared<const ordered_json>(parsed ? *parsed.value : ordered_json());
}

inline std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(VANTREL_FIXTURES) / "collections" / name;
}

}  // namespace vantrel::test
