#pragma once
// Writes small zip archives for the download tests (minizip): entries in order, each a file, a
// folder (a name ending in "/") or a symbolic link, with Unix modes.
#include <minizip/zip.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::testing {

struct ZipEntry {
    std::string name;
    std::string bytes;
    unsigned mode = S_IFREG | 0644;  // S_IFLNK for a link (bytes: its target), S_IFDIR for a folder
    std::uint64_t zeros = 0;         // zero bytes after `bytes`, written a mebibyte at a time
};

inline void writeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    std::filesystem::create_directories(file.parent_path());
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (!zip) throw std::runtime_error("cannot make " + file.string());
    const std::string mebibyte(1 << 20, '\0');  // made once: an archive may hold 100,000 entries
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = static_cast<uLong>(entry.mode) << 16;
        // "Made by" Unix (3), so the modes count.
        if (zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                    3 << 8, 0, entry.zeros >= 0xffffffffu) != ZIP_OK)
            throw std::runtime_error("cannot add " + entry.name);
        if (!entry.bytes.empty())
            zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
        for (std::uint64_t left = entry.zeros; left > 0;) {
            const auto n = static_cast<unsigned>(std::min<std::uint64_t>(left, mebibyte.size()));
            zipWriteInFileInZip(zip, mebibyte.data(), n);
            left -= n;
        }
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

}  // namespace vantrel::testing
