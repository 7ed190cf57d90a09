#pragma once
// The folders the application keeps its files in.
//
// - `temporary()`: the private folder for this run's temporary files. Made on first use with
//   mkdtemp as "vantrel-XXXXXX" in $TMPDIR (an absolute path) or else /tmp, mode 0700, so no
//   other user can read, replace or predict what is put there. It is made once per run (a
//   failed attempt is tried again on the next call) and removed with its contents when the
//   process that made it exits normally; a forked child that exits never removes its parent's
//   folder. Nothing when no folder can be made: callers must not fall back to a shared place.
// - `support()`: "Vantrel/Vantrel" in $XDG_DATA_HOME, or in ~/.local/share when that variable is
//   unset or not absolute. Not created here: whoever writes there creates it.
// - `config()`: "Vantrel" in $XDG_CONFIG_HOME, or in ~/.config likewise (the user defaults live
//   there). Not created here.
// - `cache()`: "Vantrel" in $XDG_CACHE_HOME, or in ~/.cache likewise: files the program can make
//   again. Not created here.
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
    static std::filesystem::path support();
    static std::filesystem::path config();
    static std::filesystem::path cache();
    static std::optional<std::filesystem::path> resources();

    // The search of `resources()` without the environment variable, for a given program file.
    static std::optional<std::filesystem::path> resourcesBeside(
        const std::filesystem::path& program);

    // $HOME when it is absolute, else the password database's home of the current user.
    static std::filesystem::path home();
};

namespace Utilities {
// "$XDG_DATA_HOME/Vantrel/Vantrel/" (default ~/.local/share); not created.
std::filesystem::path applicationFilesDirectory();
}  // namespace Utilities

}  // namespace vantrel
