#pragma once
// A thin object layer over libgit2: each class owns one libgit2 object and frees it once. Nothing
// throws; an operation that fails says why in an `Outcome` (the library's own message) and leaves
// its result empty. Objects of one repository are used from one thread at a time.
//
// The library is set up on first use (`Library::ensure`): when SSL_CERT_FILE or SSL_CERT_DIR is
// set, it is handed to the TLS layer, which reads neither by itself. Certificates are always
// checked.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <git2.h>

namespace vantrel::git {

struct Library {
    static void ensure();
};

struct Outcome {
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
    static Outcome success() { return {}; }
    static Outcome failure(std::string why) { return {false, std::move(why)}; }
    // The library's message for a failed call with result `code` (`what` when it has none).
    static Outcome fromCode(int code, const std::string& what);
};

struct Oid {
    git_oid id{};
    std::string hex() const;
    friend bool operator==(const Oid& a, const Oid& b) { return git_oid_equal(&a.id, &b.id) != 0; }
};

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

class Signature {
public:
    // Name and e-mail with the current time and the local time-zone offset.
    static std::optional<Signature> now(const std::string& name, const std::string& email, Outcome* outcome = nullptr);
    const git_signature* get() const { return sig_.get(); }

private:
    Owned<git_signature, git_signature_free> sig_;
};

class Reference {
public:
    explicit Reference(git_reference* ref) : ref_(ref) {}
    std::string name() const;
    // The commit it points at (symbolic references resolved); nothing when it points nowhere.
    std::optional<Oid> target() const;
    // For a symbolic reference (HEAD), the name it points at.
    std::string symbolicTarget() const;
    git_reference* get() const { return ref_.get(); }

private:
    Owned<git_reference, git_reference_free> ref_;
};

class Index {
public:
    explicit Index(git_index* index) : index_(index) {}
    Outcome read();  // reloads from disk
    Outcome addByPath(const std::string& path);
    Outcome removeByPath(const std::string& path);
    Outcome write();
    std::optional<Oid> writeTree(Outcome* outcome = nullptr);

private:
    Owned<git_index, git_index_free> index_;
};

// One path of a status walk: the change from HEAD to the index and from the index to the working
// folder (GIT_DELTA_UNMODIFIED when there is none).
struct StatusEntry {
    std::string path;  // the working folder's path when it has one, else the index's
    git_delta_t headToIndex = GIT_DELTA_UNMODIFIED;
    git_delta_t indexToWorkdir = GIT_DELTA_UNMODIFIED;
};

class Repository {
public:
    // A non-bare repository with its Git data in `workFolder`/.git, missing folders made; an
    // existing one is opened again.
    static std::optional<Repository> init(const std::filesystem::path& workFolder, Outcome* outcome = nullptr);
    // The repository whose Git folder (or working folder) is `path`; an error when it is none.
    static std::optional<Repository> open(const std::filesystem::path& path, Outcome* outcome = nullptr);

    git_repository* get() const { return repo_.get(); }
    std::filesystem::path workFolder() const;

    std::vector<std::string> referenceNames(Outcome* outcome = nullptr) const;
    // Whether "refs/heads/<branch>" exists, exactly that name.
    bool hasBranch(const std::string& branch) const;
    std::optional<Reference> lookupBranch(const std::string& branch) const;  // local branches only
    std::optional<Reference> reference(const std::string& name) const;
    // The branch HEAD points at; nothing when HEAD is detached or its branch has no commit yet.
    std::optional<Reference> head(Outcome* outcome = nullptr) const;
    // Makes the index and the working folder match the branch (forced), then points HEAD at it.
    Outcome checkoutBranch(const std::string& branch);
    // Points HEAD at "refs/heads/<branch>", which need not exist yet.
    Outcome pointHeadAt(const std::string& branch);
    // Creates or moves "refs/heads/<branch>" to `commit`.
    Outcome setBranch(const std::string& branch, const Oid& commit, const std::string& logMessage);
    std::optional<Index> index(Outcome* outcome = nullptr) const;
    // A commit of `tree` with `parents`; `updateRef` (e.g. "HEAD") moves to it when not empty.
    std::optional<Oid> commit(const std::string& updateRef, const Signature& signature, const std::string& message,
                              const Oid& tree, const std::vector<Oid>& parents, Outcome* outcome = nullptr);
    // Every path of the status walk with `flags` (GIT_STATUS_OPT_*), index and working folder shown.
    Outcome walkStatus(unsigned int flags, const std::function<void(const StatusEntry&)>& each);
    // Whether `descendant` is `ancestor` or has it in its history.
    bool contains(const Oid& descendant, const Oid& ancestor) const;
    // Whether the object database holds `id`.
    bool has(const Oid& id) const;

private:
    explicit Repository(git_repository* repo) : repo_(repo) {}
    Owned<git_repository, git_repository_free> repo_;
};

// The commits reachable from the commits pushed, in the library's default order (the tip first).
class HistoryWalk {
public:
    static std::optional<HistoryWalk> of(const Repository& repository, Outcome* outcome = nullptr);
    Outcome push(const Oid& commit);
    std::optional<Oid> next();

private:
    explicit HistoryWalk(git_revwalk* walk) : walk_(walk) {}
    Owned<git_revwalk, git_revwalk_free> walk_;
};

}  // namespace vantrel::git
