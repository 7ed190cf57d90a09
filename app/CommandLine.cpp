/*
 * Splits the arguments into folders and at most one option, and holds the usage text that help and
 * refusals print.
 */
#include "app/CommandLine.h"

namespace vantrel {

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine line;
    for (const auto& arg : args) {
        // An empty argument counts as a folder, like anything not starting with "-"; folders keep
        // their order, duplicates included.
        if (arg.empty() || arg[0] != '-') {
            line.folders.push_back(arg);
            continue;
        }
        // The first option decides.
        if (arg == "--help" || arg == "-h") return {Action::help, {}, {}};
        if (arg == "--version" || arg == "-V") return {Action::version, {}, {}};
        // Any other dash argument refuses the whole line, even after folders: `vantrel proj -x`
        // gives refuse with the error `unknown option "-x"` and no folders; a lone "-" is refused
        // too.
        return {Action::refuse, {}, "unknown option \"" + arg + "\""};
    }
    // No option seen: the action stays open, with the folders given, possibly none.
    return line;
}

std::string CommandLine::usage() {
    return "Usage: vantrel [FOLDER]\n"
           "Opens the project FOLDER (a folder without vantrel.json becomes a new project), serves its\n"
           "preview and compiles its files as they change. Without FOLDER, the project opened last.\n"
           "When Vantrel already runs, the folder is handed to it.\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this help and exit\n"
           "  -V, --version    show the version and exit\n"
           "\n"
           "Environment:\n"
           "  QT_QPA_PLATFORM=offscreen  run without a window (what scripts/run.sh does without a display)\n"
           "  VANTREL_DEBUG=1            write the debug lines (every build pass) to the log\n"
           "  VANTREL_RESOURCES=FOLDER   the resources folder, when it is not found beside the program\n"
           "  TMPDIR                     where the run's private temporary folder is made\n"
           "  XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR\n"
           "                             where the defaults, the application data and the\n"
           "                             single-instance socket live\n"
           "\n"
           "The preview address is printed on standard output; the log goes to standard error.\n";
}

}  // namespace vantrel
