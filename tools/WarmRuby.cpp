#include "tools/WarmRuby.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Log.h"
#include "platform/ChildSetup.h"
#include "platform/ForkServer.h"
#include "platform/ToolResources.h"

namespace vantrel {
namespace {

// A warm Ruby that is not ready by then is given up (its runs keep the one-shot road).
constexpr std::chrono::seconds kReadyWithin{120};

// Our runners, from the gems folder. Compass's runner stays one-shot: it loads the user's own
// Compass and plugins, which a preload could shadow.
constexpr std::array<const char*, 7> kRunners{
    "liquid_runner.rb", "json_runner.rb", "sass_runner.rb", "vantrel-haml.rb", "vantrel-haml/render.rb",
    "vantrel_collections/collections_runner.rb", "vantrel_globbing/vantrel-globbing.rb"};

// What a Ruby reads from its environment when it starts, before any runner line runs.
bool readAtStart(const std::string& name) {
    static const std::array<const char*, 6> names{"RUBYOPT", "RUBYLIB", "GEM_HOME", "GEM_PATH", "BUNDLE_GEMFILE",
                                                  "RUBYGEMS_GEMDEPS"};
    for (const char* n : names)
        if (name == n) return true;
    return name.rfind("RUBY_", 0) == 0 || name.rfind("LC_", 0) == 0 || name == "LANG" || name == "HOME";
}

// A program file (not a script with a "#!" line), as its identity: device, inode, size and
// modification time. Nothing when it cannot be read or is not an ELF program.
std::optional<std::string> programIdentity(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char magic[4] = {};
    ssize_t n = ::read(fd, magic, sizeof magic);
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (n != 4 || std::string_view(magic, 4) != "\x7f" "ELF" || !stated) return std::nullopt;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += part + ' ';
    return text;
}

std::string fileIdentity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

}  // namespace

struct WarmRuby::Plan {
    std::string choice;                 // launch path, options and preload: one warm Ruby each
    std::string key;                    // the choice with what it started from (files, environment)
    std::vector<std::string> serverArgv;
    std::vector<std::string> request;   // the load-path folders, the runner and its arguments
    // A Liquid page's render may take the process of an earlier one; every other run gets a
    // process forked for it.
    ForkServer::JobProcess process = ForkServer::JobProcess::fresh;
};

WarmRuby& WarmRuby::shared() {
    // Never destroyed: `stop` (at quit) joins what it started.
    static WarmRuby* instance = new WarmRuby;
    return *instance;
}

void WarmRuby::setEnabled(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
}

void WarmRuby::waitForStarts() {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] {
        for (const auto& [choice, slot] : slots_)
            if (slot.starting) return false;
        return true;
    });
}

void WarmRuby::stop() {
    std::list<std::pair<std::thread, bool>> starters;
    std::map<std::string, Slot> ending;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        starters.swap(starters_);
    }
    for (auto& [thread, finished] : starters) thread.join();
    std::lock_guard lock(mutex_);
    ending.swap(slots_);
}

std::optional<WarmRuby::Plan> WarmRuby::planFor(const std::vector<std::string>& argv,
                                                const ChildOptions& options) const {
    if (argv.size() < 2) return std::nullopt;
    const auto ruby = programIdentity(argv[0]);
    if (!ruby) return std::nullopt;

    // Interpreter options up to the script: "-I folder" goes to the run, "-E encoding" to the
    // choice; any other option keeps the run one-shot.
    std::vector<std::string> flags, folders;
    size_t at = 1;
    for (; at < argv.size() && !argv[at].empty() && argv[at][0] == '-'; ++at) {
        if (at + 1 >= argv.size()) return std::nullopt;
        if (argv[at] == "-I") folders.push_back(argv[++at]);
        else if (argv[at] == "-E") {
            flags.push_back(argv[at]);
            flags.push_back(argv[++at]);
        } else return std::nullopt;
    }
    if (at >= argv.size()) return std::nullopt;
    const std::filesystem::path gems = ToolResources::folder("gems");
    const std::string& script = argv[at];
    std::string runner;
    for (const char* name : kRunners)
        if (script == (gems / name).string()) runner = name;
    if (runner.empty()) return std::nullopt;

    const std::vector<std::string> environment = childSetup::environmentLines(
        options.inheritEnvironment ? childSetup::inheritedEnvironment() : options.environment,
        options.addEnvironment, options.removeEnvironment);
    bool systemRuby = false;
    for (const auto& name : options.removeEnvironment) systemRuby = systemRuby || name == "RUBYOPT";

    // The preload: everything for the system Ruby; a custom Ruby's Sass under its gem path;
    // nothing otherwise (the interpreter's start is still saved).
    std::vector<std::string> preload{"none"};
    if (systemRuby) {
        preload = {"system"};
    } else if (runner == "sass_runner.rb" && argv.size() > at + 12 && argv[at + 1] != "vantrelgems") {
        preload = {"sass", argv[at + 1], argv[at + 12]};
    }

    Plan plan;
    plan.serverArgv.push_back(argv[0]);
    plan.serverArgv.insert(plan.serverArgv.end(), flags.begin(), flags.end());
    plan.serverArgv.push_back((gems / "vantrel_warm" / "warm_ruby.rb").string());
    plan.serverArgv.insert(plan.serverArgv.end(), preload.begin(), preload.end());
    // One warm Ruby per program, options and kind of preload; what it preloads from (the gem
    // path) is part of its key: a change starts a new one in its place.
    plan.choice = argv[0] + '\0' + joined(flags) + '\0' + preload.front();
    for (const auto& part : plan.serverArgv) plan.key += part + '\0';
    plan.key += *ruby + '\0';
    for (const char* file : {"vantrel_warm/warm_ruby.rb", "custom-liquid-inheritance/lib/vantrel_liquid.rb",
                             "vantrel-haml/haml_page.rb"})
        plan.key += fileIdentity(gems / file) + '\0';
    for (const auto& line : environment)
        if (readAtStart(line.substr(0, line.find('=')))) plan.key += line + '\0';

    plan.request.push_back(std::to_string(folders.size()));
    plan.request.insert(plan.request.end(), folders.begin(), folders.end());
    plan.request.insert(plan.request.end(), argv.begin() + static_cast<long>(at), argv.end());
    if (runner == "liquid_runner.rb") plan.process = ForkServer::JobProcess::anyIdle;
    return plan;
}

std::shared_ptr<ForkServer> WarmRuby::serverOf(const Plan& plan, const ChildOptions& options) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || stopped_ || failed_.count(plan.key)) return nullptr;
    Slot& slot = slots_[plan.choice];
    if (slot.server && slot.key == plan.key && slot.server->alive()) return slot.server;
    if (slot.starting) return nullptr;
    // A new choice, a changed one, or a warm Ruby that has ended: start one in the background;
    // the runs until it is ready take the one-shot road. The one it replaces ends when its
    // last run does.
    slot.starting = true;
    for (auto it = starters_.begin(); it != starters_.end();) {
        if (it->second) {
            it->first.join();
            it = starters_.erase(it);
        } else {
            ++it;
        }
    }
    starters_.emplace_back();
    auto& starter = starters_.back();
    bool* finished = &starter.second;
    starter.first = std::thread([this, plan, options, finished] {
        std::string error;
        auto server = ForkServer::start(plan.serverArgv, options, kReadyWithin, error);
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[plan.choice];
        slot.starting = false;
        if (server) {
            slot.server = std::move(server);
            slot.key = plan.key;
        } else if (!stopped_) {
            failed_.insert(plan.key);
            logLine("The warm Ruby could not start (" + error + "); its runs start a Ruby each");
        }
        *finished = true;
        started_.notify_all();
    });
    return nullptr;
}

std::optional<ChildResult> WarmRuby::run(const std::vector<std::string>& argv, const ChildOptions& options) {
    {
        std::lock_guard lock(mutex_);
        if (!enabled_) return std::nullopt;
    }
    if (const char* oneShot = std::getenv("VANTREL_ONE_SHOT_RUBY"); oneShot && *oneShot) return std::nullopt;
    auto plan = planFor(argv, options);
    if (!plan) return std::nullopt;
    auto server = serverOf(*plan, options);
    if (!server) return std::nullopt;
    return server->run(plan->request, options, plan->process);
}

std::vector<std::pair<std::string, int>> WarmRuby::running() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, int>> list;
    for (const auto& [choice, slot] : slots_)
        if (slot.server && slot.server->alive()) list.emplace_back(choice.substr(0, choice.find('\0')), slot.server->pid());
    return list;
}

}  // namespace vantrel
