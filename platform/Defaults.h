#pragma once
// The user defaults: small values the application remembers between runs ("workingDirectory",
// "versionNumber", "token", ...), kept as one JSON object in
// $XDG_CONFIG_HOME/Vantrel/defaults.json (see AppFolders::config()).
//
// Contract:
// - Values are read by kind. A value of another kind reads as nothing: a number or a flag asked
//   for as text is absent, and so on. JSON null counts as absent.
// - Every change is written at once as a state file (platform/StateFile.h: whole or not at all,
//   a link in its place replaced, never followed), mode 0600, in folders made with mode 0700. A failed write is logged and reported as false; the value stays
//   in memory for this run.
// - The file is read again whenever it changed on disk since the last read (another process, a
//   test seeding it), and a change is applied to what is on disk, so no one's keys are lost.
// - A file that is not a JSON object is moved aside to "defaults.json.broken" (replacing an
//   earlier one), logged, and the defaults start empty. An empty file counts as an empty object.
// - All calls are thread-safe.
//
// `standard()` is the store of the run. It follows the environment: when $XDG_CONFIG_HOME (or
// $HOME) changes, the next call uses the file at the new place, so tests seed it by writing that
// file. Other instances are bound to the file they were made with.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace vantrel {

class Defaults {
public:
    explicit Defaults(std::filesystem::path file);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    static Defaults& standard();
    static std::filesystem::path standardPath();  // AppFolders::config() / "defaults.json"

    std::filesystem::path path() const;

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<ordered_json> value(std::string_view key) const;  // any kind but null

    bool setString(std::string_view key, std::string_view value);
    bool setBool(std::string_view key, bool value);
    bool setNumber(std::string_view key, double value);
    bool setValue(std::string_view key, const ordered_json& value);  // null removes
    bool remove(std::string_view key);

    ordered_json snapshot() const;  // the whole object as it is now

private:
    struct State;
    std::unique_ptr<State> state_;
    bool followsEnvironment_ = false;
};

}  // namespace vantrel
