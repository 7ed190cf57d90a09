#pragma once
// The folders the application keeps its files in.
//
// - `temporary()`: the private folder for this run's temporary files. Made on first use with
//   mkdtemp as "vantrel-XXXXXX" in $TMPDIR (an absolute path) or else /tmp, mode 0700, so no
//   other user can read, replace or predict what is put there. $TMPDIR is used only when it is
//   `whyOpenToOthers` finds nothing against it as a parent of a fresh folder (a sticky folder like /tmp passes); otherwise
//   the log says why and /tmp is tried under the same rule. It is made once per run (a
//   failed attempt is tried again on the next call) and removed with its contents when the
//   process that made it exits normally; a forked child that exits never removes its parent's
//   folder. Nothing when no folder can be made: callers must not fall back to a shared place.
// - `data()`: "Vantrel" in $XDG_DATA_HOME, or in ~/.local/share when that variable is unset or
//   not absolute (the recent projects live there).
// - `support()`: "Vantrel/Vantrel" in the same place: the application support folder.
// - `config()`: "Vantrel" in $XDG_CONFIG_HOME, or in ~/.config likewise (the user defaults live
//   there).
// - `cache()`: "Vantrel" in $XDG_CACHE_HOME, or in ~/.cache likewise: files the program can make
//   again.
//   These four are the program's state folders, and each is a folder of the user's own: the
//   folder as named is used only when `whyOpenToOthers` finds nothing against it. Otherwise (another user owns
//   or may write a folder on the way, as when $HOME or an XDG variable names one, or when HOME is
//   unset and the account names no home) the folder lies in this run's private temporary
//   folder, "<temporary>/state/{data,config,cache}/..." (kept for this run only), and the log
//   says so once, with the reason; without a temporary folder it lies under /dev/null, where
//   nothing can be made, so nothing is kept at all. With HOME unset the home of the user's
//   account is used (the log says so once). Not created here: whoever writes there creates the
//   missing folders (`whyOpenToOthers` made sure only the user can).
// - `resources()`: the folder of the bundled resources (pages, scripts, images, runners). The
//   environment variable VANTREL_RESOURCES wins when set and not empty; otherwise, beside the
//   running program, "../share/vantrel/resources" (an installed program) or "resources"; otherwise
//   the source tree's "resources" when the program runs from a build folder under the source
//   tree's "out/". Nothing when none of these exists.
// The environment is read at every call, so tests may point these elsewhere.
#include <filesystem>
#include <optional>

namespace vantrel {

struct AppFolders {
    static std::optional<std::filesystem::path> temporary();
    static std::filesystem::path data();
    static std::filesystem::path support();
    static std::filesystem::path config();
    static std::filesystem::path cache();
    static std::optional<std::filesystem::path> resources();

    // The search of `resources()` without the environment variable, for a given program file.
    static std::optional<std::filesystem::path> resourcesBeside(
        const std::filesystem::path& program);

    // $HOME when it is absolute, else the password database's home of the current user.
    static std::filesystem::path home();

    // Whether no other user of the machine can change `folder` or what the program puts in it:
    // nothing when so, else the reason (naming the folder at fault). Every folder on the way,
    // links followed (each judged as a folder on the way of the folder that holds it), belongs
    // to the user or to root, and none may be written by anyone else unless it is sticky (then
    // others cannot rename or remove what is not theirs, and what follows must be the user's or
    // root's). The folder itself may be written by no one else; when it does not exist, the last
    // folder that does may be written by no one else (so only the user can make the rest).
    // Group write counts as the user's own when the group is the user's private group (named as
    // the user, the user's primary group, no other members). `End::sharedParent` judges a folder
    // to make fresh, exclusive folders in: it may end in a sticky folder that others may write.
    enum class End { ownFolder, sharedParent };
    static std::optional<std::string> whyOpenToOthers(const std::filesystem::path& folder,
                                                      End end = End::ownFolder);
};

namespace Utilities {
// `AppFolders::support()` with a trailing "/"; not created.
std::filesystem::path applicationFilesDirectory();
}  // namespace Utilities

}  // namespace vantrel
