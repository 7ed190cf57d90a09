#pragma once
// Runs RubyGems ("rubygems/bin/gem" in "gems") under the system Ruby, without the Ruby variables
// of the environment, on the application support folder, which it creates first when missing:
// <command> <name> "-i" <folder> for "uninstall", else <command> <name> "--no-document" "-i"
// <folder> (RubyGems 3 refuses the older "--no-ri" "--no-rdoc"). Gems land in the folder's
// "gems", where CompassBinEngine::install finds them. Answers [standard output, standard error];
// ["", reason] when Ruby cannot start. Nothing calls it yet.
#include <string>
#include <vector>

namespace vantrel {

class GemEngine {
public:
    std::vector<std::string> run(const std::string& command, const std::string& name);

    std::string function;  // the gem command
    std::string library;   // the Ruby that runs it
};

}  // namespace vantrel
