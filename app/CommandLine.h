#pragma once
// The program's command line: `vantrel [FOLDER]`, or one of the options. An argument that begins
// with "-" is never a folder: "--help"/"-h" and "--version"/"-V" are answered and end the run,
// any other is refused (the usage on standard error, exit status 2). Read before anything else,
// the single-instance hand-over included, so an option never reaches a running Vantrel.
#include <string>
#include <vector>

namespace vantrel {

struct CommandLine {
    enum class Action { open, help, version, refuse };
    Action action = Action::open;
    std::vector<std::string> folders;  // for open: the arguments as given
    std::string error;                 // for refuse: what was wrong

    static CommandLine parse(const std::vector<std::string>& args);
    // The usage text, ending with a line break.
    static std::string usage();
};

}  // namespace vantrel
