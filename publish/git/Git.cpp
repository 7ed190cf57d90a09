/*
 * Thin wrappers over libgit2. Each call hands the library's raw object to an owning wrapper
 * (Repository, Reference, Index, Signature, HistoryWalk or a scoped Owned) that frees it. A
 * negative return code becomes an Outcome carrying the library's last error text. Factory
 * functions return std::nullopt on failure and, when given an Outcome pointer, fill it with the
 * result either way. Signature::now, Repository::init and Repository::open call Library::ensure
 * first, which also keeps the TLS certificate locations in step with the environment across calls
 * and threads.
 */
#include "publish/git/Git.h"

#include <cstdlib>
#include <mutex>

namespace vantrel::git {
namespace {

// libgit2 returns null for absent strings, such as a bare repository's working folder or a direct
// reference's symbolic target. Both null and "" become "".
std::string nonEmpty(const char* value) { return value && *value ? value : ""; }

void fill(Outcome* outcome, Outcome value) {
    // A null pointer means the caller does not want the outcome.
    if (outcome) *outcome = std::move(value);
}

}  // namespace

void Library::ensure() {
    static std::once_flag once;
    // The library is initialised once per process, however many threads call ensure.
    std::call_once(once, [] { git_libgit2_init(); });
    // The TLS layer reads neither variable itself; without them it keeps its built-in
    // locations. Handed over again whenever they change (tests point them at their own CA).
    static std::mutex mutex;
    static std::string applied;
    const std::string file = nonEmpty(std::getenv("SSL_CERT_FILE"));
    const std::string dir = nonEmpty(std::getenv("SSL_CERT_DIR"));
    std::lock_guard lock(mutex);
    // The pair is keyed as "file\ndir", so a change in either variable is seen, and unchanged
    // variables return here without a library call. When both are unset, the first call stores
    // "\n" and passes nothing, which leaves the built-in locations.
    if (file + '\n' + dir == applied) return;
    applied = file + '\n' + dir;
    if (!file.empty() || !dir.empty())
        git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, file.empty() ? nullptr : file.c_str(),
                         dir.empty() ? nullptr : dir.c_str());
}

Outcome Outcome::fromCode(int code, const std::string& what) {
    // Any code of 0 or more counts as success, so positive results pass as success too.
    if (code >= 0) return success();
    const git_error* e = git_error_last();
    // git_error_last reports the calling thread's latest error, so this must run right after the
    // failing call. When it has no text, the message becomes, for example, "index read failed
    // (-1)".
    std::string text = e && e->message ? e->message : "";
    if (text.empty()) text = what + " failed (" + std::to_string(code) + ")";
    return failure(text);
}

std::string Oid::hex() const {
    // The buffer is zeroed and one byte longer than the hex length, so git_oid_tostr writes every
    // hex digit plus the terminating NUL.
    char buffer[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(buffer, sizeof buffer, &id);
    return buffer;
}

std::optional<Signature> Signature::now(const std::string& name, const std::string& email, Outcome* outcome) {
    Library::ensure();
    git_signature* sig = nullptr;
    // The local offset: git_signature_now asks the system for it.
    const int code = git_signature_now(&sig, name.c_str(), email.c_str());
    fill(outcome, Outcome::fromCode(code, "signature"));
    if (code < 0) return std::nullopt;
    Signature s;
    s.sig_.reset(sig);
    return s;
}

std::string Reference::name() const { return nonEmpty(git_reference_name(ref_.get())); }

std::optional<Oid> Reference::target() const {
    git_reference* resolved = nullptr;
    // Resolving follows a symbolic reference such as HEAD to the direct one it ends at. A broken
    // chain or an unborn branch gives nothing.
    if (git_reference_resolve(&resolved, ref_.get()) < 0) return std::nullopt;
    Owned<git_reference, git_reference_free> keep(resolved);
    const git_oid* id = git_reference_target(resolved);
    if (!id) return std::nullopt;
    // The Oid is copied out before `keep` frees the resolved reference at the end of the scope.
    return Oid{*id};
}

std::string Reference::symbolicTarget() const { return nonEmpty(git_reference_symbolic_target(ref_.get())); }

// The 1 forces a reload from disk even when the file looks unchanged, which drops index changes
// not yet written.
Outcome Index::read() { return Outcome::fromCode(git_index_read(index_.get(), 1), "index read"); }
Outcome Index::addByPath(const std::string& path) {
    return Outcome::fromCode(git_index_add_bypath(index_.get(), path.c_str()), "index add");
}
Outcome Index::removeByPath(const std::string& path) {
    return Outcome::fromCode(git_index_remove_bypath(index_.get(), path.c_str()), "index remove");
}
Outcome Index::write() { return Outcome::fromCode(git_index_write(index_.get()), "index write"); }
std::optional<Oid> Index::writeTree(Outcome* outcome) {
    Oid tree;
    // The tree is written to the object database from the in-memory index; the index file itself
    // is saved only by write.
    const int code = git_index_write_tree(&tree.id, index_.get());
    fill(outcome, Outcome::fromCode(code, "tree write"));
    if (code < 0) return std::nullopt;
    return tree;
}

std::optional<Repository> Repository::init(const std::filesystem::path& workFolder, Outcome* outcome) {
    Library::ensure();
    git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
    // MKPATH creates missing folders along the way. The git folder is fixed at
    // "<workFolder>/.git", and the working folder is set explicitly.
    options.flags = GIT_REPOSITORY_INIT_MKPATH;
    const std::string gitFolder = (workFolder / ".git").string();
    const std::string work = workFolder.string();
    // The options keep only c_str pointers, so `gitFolder` and `work` must stay alive until
    // git_repository_init_ext returns.
    options.workdir_path = work.c_str();
    git_repository* repo = nullptr;
    const int code = git_repository_init_ext(&repo, gitFolder.c_str(), &options);
    fill(outcome, Outcome::fromCode(code, "repository init"));
    if (code < 0) return std::nullopt;
    return Repository(repo);
}

std::optional<Repository> Repository::open(const std::filesystem::path& path, Outcome* outcome) {
    Library::ensure();
    git_repository* repo = nullptr;
    const int code = git_repository_open(&repo, path.c_str());
    fill(outcome, Outcome::fromCode(code, "repository open"));
    if (code < 0) return std::nullopt;
    return Repository(repo);
}

std::filesystem::path Repository::workFolder() const { return nonEmpty(git_repository_workdir(repo_.get())); }

std::vector<std::string> Repository::referenceNames(Outcome* outcome) const {
    git_strarray names{};
    const int code = git_reference_list(&names, repo_.get());
    fill(outcome, Outcome::fromCode(code, "reference list"));
    std::vector<std::string> result;
    if (code < 0) return result;
    // The names are copied before git_strarray_dispose frees the array. On failure the list is
    // empty and nothing is disposed.
    for (size_t i = 0; i < names.count; ++i) result.emplace_back(names.strings[i]);
    git_strarray_dispose(&names);
    return result;
}

bool Repository::hasBranch(const std::string& branch) const {
    git_reference* ref = nullptr;
    const std::string name = "refs/heads/" + branch;
    // Any lookup failure answers false, not only a missing branch. The found reference is freed at
    // once, since only its existence matters.
    if (git_reference_lookup(&ref, repo_.get(), name.c_str()) < 0) return false;
    git_reference_free(ref);
    return true;
}

std::optional<Reference> Repository::lookupBranch(const std::string& branch) const {
    git_reference* ref = nullptr;
    // This takes the short branch name and searches local branches only.
    if (git_branch_lookup(&ref, repo_.get(), branch.c_str(), GIT_BRANCH_LOCAL) < 0) return std::nullopt;
    return Reference(ref);
}

std::optional<Reference> Repository::reference(const std::string& name) const {
    git_reference* ref = nullptr;
    if (git_reference_lookup(&ref, repo_.get(), name.c_str()) < 0) return std::nullopt;
    return Reference(ref);
}

std::optional<Reference> Repository::head(Outcome* outcome) const {
    git_reference* ref = nullptr;
    // This fails when HEAD points at a branch that has no commit yet.
    const int code = git_repository_head(&ref, repo_.get());
    fill(outcome, Outcome::fromCode(code, "head"));
    if (code < 0) return std::nullopt;
    return Reference(ref);
}

Outcome Repository::checkoutBranch(const std::string& branch) {
    auto ref = lookupBranch(branch);
    if (!ref) return Outcome::failure("no local branch " + branch);
    git_object* target = nullptr;
    int code = git_reference_peel(&target, ref->get(), GIT_OBJECT_COMMIT);
    if (code < 0) return Outcome::fromCode(code, "peel");
    Owned<git_object, git_object_free> keep(target);
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // FORCE makes the working files and index match the commit's tree, discarding local changes to
    // tracked files.
    options.checkout_strategy = GIT_CHECKOUT_FORCE;
    code = git_checkout_tree(repo_.get(), target, &options);
    if (code < 0) return Outcome::fromCode(code, "checkout");
    // HEAD moves only after the checkout succeeded, so a failed checkout leaves HEAD where it was.
    return Outcome::fromCode(git_repository_set_head(repo_.get(), ref->name().c_str()), "set head");
}

Outcome Repository::pointHeadAt(const std::string& branch) {
    auto headRef = reference("HEAD");
    if (!headRef) return Outcome::failure("the repository has no HEAD");
    git_reference* moved = nullptr;
    const std::string target = "refs/heads/" + branch;
    // Only HEAD's symbolic target changes; the working files and the index stay as they are. The
    // reflog message is empty.
    const int code = git_reference_symbolic_set_target(&moved, headRef->get(), target.c_str(), "");
    if (moved) git_reference_free(moved);
    return Outcome::fromCode(code, "point HEAD");
}

Outcome Repository::setBranch(const std::string& branch, const Oid& commit, const std::string& logMessage) {
    git_reference* ref = nullptr;
    const std::string name = "refs/heads/" + branch;
    // The 1 forces the write: an existing branch moves to `commit`, and a missing one is created.
    // `logMessage` goes to the reflog.
    const int code = git_reference_create(&ref, repo_.get(), name.c_str(), &commit.id, 1, logMessage.c_str());
    if (ref) git_reference_free(ref);
    return Outcome::fromCode(code, "branch update");
}

std::optional<Index> Repository::index(Outcome* outcome) const {
    git_index* index = nullptr;
    const int code = git_repository_index(&index, repo_.get());
    fill(outcome, Outcome::fromCode(code, "index"));
    if (code < 0) return std::nullopt;
    return Index(index);
}

std::optional<Oid> Repository::commit(const std::string& updateRef, const Signature& signature,
                                      const std::string& message, const Oid& tree, const std::vector<Oid>& parents,
                                      Outcome* outcome) {
    git_tree* treeObject = nullptr;
    int code = git_tree_lookup(&treeObject, repo_.get(), &tree.id);
    if (code < 0) {
        fill(outcome, Outcome::fromCode(code, "tree lookup"));
        return std::nullopt;
    }
    Owned<git_tree, git_tree_free> keepTree(treeObject);
    // `owned` frees each parent on every return path. The raw pointers in parentObjects point at
    // the library's objects, not at vector elements, so they stay valid when the vector grows.
    std::vector<Owned<git_commit, git_commit_free>> owned;
    std::vector<const git_commit*> parentObjects;
    for (const auto& p : parents) {
        git_commit* c = nullptr;
        code = git_commit_lookup(&c, repo_.get(), &p.id);
        if (code < 0) {
            fill(outcome, Outcome::fromCode(code, "parent lookup"));
            return std::nullopt;
        }
        owned.emplace_back(c);
        parentObjects.push_back(c);
    }
    Oid id;
    // An empty updateRef passes null, so no reference moves. The one signature serves as both
    // author and committer, and the null encoding writes no encoding header.
    code = git_commit_create(&id.id, repo_.get(), updateRef.empty() ? nullptr : updateRef.c_str(), signature.get(),
                             signature.get(), nullptr, message.c_str(), treeObject, parentObjects.size(),
                             parentObjects.data());
    fill(outcome, Outcome::fromCode(code, "commit"));
    if (code < 0) return std::nullopt;
    return id;
}

Outcome Repository::walkStatus(unsigned int flags, const std::function<void(const StatusEntry&)>& each) {
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    // Entries cover both head-to-index and index-to-working-folder changes. The caller's flags
    // pass straight to libgit2.
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = flags;
    git_status_list* list = nullptr;
    const int code = git_status_list_new(&list, repo_.get(), &options);
    if (code < 0) return Outcome::fromCode(code, "status");
    Owned<git_status_list, git_status_list_free> keep(list);
    const size_t count = git_status_list_entrycount(list);
    for (size_t i = 0; i < count; ++i) {
        const git_status_entry* e = git_status_byindex(list, i);
        if (!e) continue;
        StatusEntry entry;
        if (e->head_to_index) {
            entry.headToIndex = e->head_to_index->status;
            entry.path = nonEmpty(e->head_to_index->new_file.path);
        }
        if (e->index_to_workdir) {
            entry.indexToWorkdir = e->index_to_workdir->status;
            const std::string p = nonEmpty(e->index_to_workdir->new_file.path);
            // The working-folder path replaces the index path when both sides are present. An
            // absent side leaves its status field at the StatusEntry default.
            if (!p.empty()) entry.path = p;
        }
        each(entry);
    }
    return Outcome::success();
}

bool Repository::contains(const Oid& descendant, const Oid& ancestor) const {
    // A commit counts as containing itself. git_graph_descendant_of answers 1, 0 or a negative
    // error, and an error counts as not contained.
    if (descendant == ancestor) return true;
    return git_graph_descendant_of(repo_.get(), &descendant.id, &ancestor.id) == 1;
}

bool Repository::has(const Oid& id) const {
    git_odb* odb = nullptr;
    // Failing to open the object database answers false; otherwise the handle is freed before the
    // answer returns.
    if (git_repository_odb(&odb, repo_.get()) < 0) return false;
    const bool found = git_odb_exists(odb, &id.id) == 1;
    git_odb_free(odb);
    return found;
}

std::optional<HistoryWalk> HistoryWalk::of(const Repository& repository, Outcome* outcome) {
    git_revwalk* walk = nullptr;
    const int code = git_revwalk_new(&walk, repository.get());
    fill(outcome, Outcome::fromCode(code, "history walk"));
    if (code < 0) return std::nullopt;
    // The walk yields nothing until a commit is pushed into it.
    return HistoryWalk(walk);
}

Outcome HistoryWalk::push(const Oid& commit) {
    return Outcome::fromCode(git_revwalk_push(walk_.get(), &commit.id), "history walk");
}

std::optional<Oid> HistoryWalk::next() {
    Oid id;
    // Any non-zero code, whether the end of the walk or an error, gives nothing, so the caller
    // cannot tell the two apart.
    if (git_revwalk_next(&id.id, walk_.get()) != 0) return std::nullopt;
    return id;
}

}  // namespace vantrel::git
