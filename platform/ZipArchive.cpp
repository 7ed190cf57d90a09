#include "platform/ZipArchive.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vantrel {
namespace fs = std::filesystem;
namespace {

struct Entry {
    fs::path relative;
    bool folder = false;
    bool skipped = false;  // a link, a device or a part of a git folder
    std::uint64_t size = 0;  // as the archive declares it
    int mode = 0644;
    std::uint32_t place = 0;  // its node in the archive's FolderTree
};

// A git folder (or a ".git" file that points at one) holds hooks that git runs: never unpacked.
bool isGitEntry(const fs::path& relative) {
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.size() == 4 && name[0] == '.' && (name[1] | 0x20) == 'g' && (name[2] | 0x20) == 'i' &&
            (name[3] | 0x20) == 't')
            return true;
    }
    return false;
}

// A name as a case-insensitive file system may take it: compatibility-normalised and case-folded
// (NFKC_Casefold), so that "Site", "SITE" and "site" are one folder and "OBJECTS" or "Refs" name
// what git looks up as "objects" and "refs" there. Folding more than a file system does only
// joins more names.
std::string foldedName(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) return name;
    icu::UnicodeString folded = nfkcCasefold->normalize(icu::UnicodeString::fromUTF8(name), status);
    if (U_FAILURE(status)) return name;
    std::string out;
    folded.toUTF8String(out);
    return out;
}

// Every place that the archive's names make, folders implied by deeper names too, keyed by folded
// name under its parent, with the names git looks for when it asks whether a folder is a
// repository: "HEAD" together with "objects" and "refs", or with "commondir" (git then looks for
// those two in the folder it names). Such a folder is a repository wherever git meets it, a ".git" or not, and its
// "config" can run commands at the next git command under it; so it is never unpacked, nor
// anything under it. Any kind of entry counts for those names: git only checks that they exist.
class FolderTree {
public:
    static constexpr std::uint32_t kRoot = 0;  // the folder the archive unpacks into

    // The node of `relative`, made with the nodes on its way when they are new.
    std::uint32_t place(const fs::path& relative) {
        std::uint32_t node = kRoot;
        for (const auto& part : relative) {
            const std::string name = foldedName(part.string());
            if (name == "head") nodes_[node].names |= kHead;
            else if (name == "objects") nodes_[node].names |= kObjects;
            else if (name == "refs") nodes_[node].names |= kRefs;
            else if (name == "commondir") nodes_[node].names |= kCommonDir;
            auto [it, added] = index_.try_emplace(std::to_string(node) + '/' + name,
                                                  static_cast<std::uint32_t>(nodes_.size()));
            if (added) nodes_.push_back(Node{node});
            node = it->second;
        }
        return node;
    }

    // For each node, whether it or a folder above it (the root included) is a repository; call once
    // every name is placed, in whatever order the archive lists them.
    std::vector<bool> insideRepositories() const {
        std::vector<bool> inside(nodes_.size());
        // A parent is always made before its children.
        for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
            const unsigned n = nodes_[i].names;
            const bool repository = (n & kHead) && (((n & kObjects) && (n & kRefs)) || (n & kCommonDir));
            inside[i] = repository || (i != kRoot && inside[nodes_[i].parent]);
        }
        return inside;
    }

private:
    static constexpr unsigned kHead = 1, kObjects = 2, kRefs = 4, kCommonDir = 8;
    struct Node {
        std::uint32_t parent;
        unsigned names = 0;
    };
    std::vector<Node> nodes_{Node{kRoot}};
    std::unordered_map<std::string, std::uint32_t> index_;
};

// The entry's Unix mode when the archive was made on Unix, else 0.
unsigned unixMode(const unz_file_info64& info) {
    return (info.version >> 8) == 3 ? static_cast<unsigned>(info.external_fa >> 16) : 0u;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens each folder of `relative` in turn below `root` without following links; the last opened
// folder's descriptor, or -1. `make` creates missing folders.
int openFolderChain(const fs::path& root, const fs::path& relative, bool make) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    for (const auto& part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(fd, name.c_str(), 0755) == 0 || errno == EEXIST) {
                ::fchmodat(fd, name.c_str(), 0755, 0);
                next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
        }
        const int saved = errno;
        ::close(fd);
        errno = saved;
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

}  // namespace

std::optional<fs::path> confinedRelative(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        start = end + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

int openConfined(const fs::path& root, const fs::path& relative, bool overwrite, int mode) {
    if (!relative.has_filename()) return -1;
    int folder = openFolderChain(root, relative.parent_path(), true);
    if (folder < 0) return -1;
    const std::string name = relative.filename().string();
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    int fd = ::openat(folder, name.c_str(), flags, mode);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            fd = -1;
        } else {
            ::fchmod(fd, static_cast<mode_t>(mode));
        }
    }
    const int saved = errno;
    ::close(folder);
    errno = saved;
    return fd;
}

bool makeConfinedFolder(const fs::path& root, const fs::path& relative) {
    int fd = openFolderChain(root, relative, true);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool renameConfined(const fs::path& root, const fs::path& from, const fs::path& to, bool overwrite) {
    if (!from.has_filename() || !to.has_filename()) {
        errno = EINVAL;
        return false;
    }
    const int source = openFolderChain(root, from.parent_path(), false);
    if (source < 0) return false;
    const int target = openFolderChain(root, to.parent_path(), false);
    if (target < 0) {
        const int saved = errno;
        ::close(source);
        errno = saved;
        return false;
    }
    const int done = ::renameat2(source, from.filename().c_str(), target, to.filename().c_str(),
                                 overwrite ? 0u : RENAME_NOREPLACE);
    const int saved = errno;
    ::close(source);
    ::close(target);
    errno = saved;
    return done == 0;
}

bool removeConfined(const fs::path& root, const fs::path& relative, bool folder) {
    if (!relative.has_filename()) {
        errno = EINVAL;
        return false;
    }
    const int parent = openFolderChain(root, relative.parent_path(), false);
    if (parent < 0) return false;
    const int done = ::unlinkat(parent, relative.filename().c_str(), folder ? AT_REMOVEDIR : 0);
    const int saved = errno;
    ::close(parent);
    errno = saved;
    return done == 0;
}

UnzipResult unzipInto(const fs::path& archive, const fs::path& folder, bool overwrite) {
    UnzipResult result;
    std::unique_ptr<void, decltype(&unzClose)> zip(unzOpen64(archive.c_str()), &unzClose);
    if (!zip) return result;
    result.opened = true;

    // First the names, all of them, before anything is written.
    std::vector<Entry> entries;
    FolderTree places;
    std::string top;
    bool oneTop = true;
    std::uint64_t total = 0;
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        if (entries.size() >= kMostUnzipEntries) {
            result.error = "the archive holds more than " + std::to_string(kMostUnzipEntries) + " entries";
            return result;
        }
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            result.error = "the archive cannot be read";
            return result;
        }
        // The sizes the archive declares bound what is read of each entry.
        total += info.uncompressed_size;
        if (info.uncompressed_size > kLargestUnzip || total > kLargestUnzip) {
            result.error = "the archive unpacks to more than " + std::to_string(kLargestUnzip) + " bytes";
            return result;
        }
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK) {
            result.error = "the archive cannot be read";
            return result;
        }
        auto relative = confinedRelative(name);
        if (!relative) {
            result.error = "the archive holds an entry that leaves its folder";
            return result;
        }
        Entry entry;
        entry.relative = *relative;
        entry.size = info.uncompressed_size;
        if (isGitEntry(*relative)) entry.skipped = true;
        entry.place = places.place(*relative);
        entry.folder = name.back() == '/';
        const unsigned mode = unixMode(info);
        const unsigned type = mode & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) entry.skipped = true;
        if (type == S_IFDIR) entry.folder = true;
        entry.mode = (mode & 0111) ? 0755 : 0644;
        const std::string first = relative->begin()->string();
        const bool inside = entry.folder || std::distance(relative->begin(), relative->end()) > 1;
        if (entries.empty()) top = first;
        if (!inside || first != top) oneTop = false;
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        result.error = "the archive holds nothing";
        return result;
    }
    result.topFolder = oneTop ? top : "";
    const std::vector<bool> inRepository = places.insideRepositories();
    for (auto& entry : entries)
        if (inRepository[entry.place]) entry.skipped = true;

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        result.error = "could not make " + folder.string();
        return result;
    }
    size_t index = 0;
    std::vector<char> buffer(65536);
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get()), ++index) {
        const Entry& entry = entries[index];
        if (entry.skipped) continue;
        if (entry.folder) {
            if (!makeConfinedFolder(folder, entry.relative)) {
                if (errno == ELOOP || errno == ENOTDIR) continue;
                result.error = "could not make " + entry.relative.generic_string();
                return result;
            }
            continue;
        }
        int fd = openConfined(folder, entry.relative, overwrite, entry.mode);
        if (fd < 0) {
            // A file that stays, or a link in the way: that entry is left out.
            if (errno == EEXIST || errno == ELOOP || errno == ENOTDIR) continue;
            result.error = "could not write " + entry.relative.generic_string();
            return result;
        }
        bool ok = unzOpenCurrentFile(zip.get()) == UNZ_OK;
        std::uint64_t written = 0;
        while (ok) {
            int n = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
            if (n == 0) break;
            written += n > 0 ? static_cast<std::uint64_t>(n) : 0;
            // No entry yields more than it declared (minizip stops there too).
            if (n < 0 || written > entry.size || !writeAll(fd, buffer.data(), static_cast<size_t>(n))) ok = false;
        }
        // A damaged entry shows here: its CRC does not match.
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK) ok = false;
        ::close(fd);
        if (!ok) {
            result.error = "could not unpack " + entry.relative.generic_string();
            return result;
        }
    }
    return result;
}

bool zipOneFile(const fs::path& archive, const std::string& entryName, const std::string& bytes) {
    std::error_code ec;
    fs::remove(archive, ec);
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    zip_fileinfo info{};
    info.external_fa = static_cast<uLong>(S_IFREG | 0644) << 16;
    bool ok = zipOpenNewFileInZip4_64(zip, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                      0, 3 << 8, 0, bytes.size() >= 0xffffffffu) == ZIP_OK;
    if (ok && !bytes.empty())
        ok = zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    if (ok) ok = zipCloseFileInZip(zip) == ZIP_OK;
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok) fs::remove(archive, ec);
    return ok;
}

}  // namespace vantrel
