#include "platform/StateFile.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/Log.h"

namespace fs = std::filesystem;

namespace vantrel::state_file {

void keepBroken(const fs::path& file, const std::string& what, const std::string& reason, const std::string& then) {
    fs::path aside = file;
    aside += ".broken";
    std::error_code ec;
    fs::rename(file, aside, ec);
    logLine(what + ": " + file.string() + " cannot be read (" + reason + "); " +
            (ec ? "it could not be moved aside: " + ec.message() : "kept as " + aside.filename().string()) + "; " +
            then);
}

std::optional<ordered_json> read(const fs::path& file, const std::string& what, bool (*fits)(const ordered_json&),
                                 const std::string& then) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (!fs::exists(status)) return std::nullopt;
    std::string reason;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad() || fs::is_directory(status)) {
        reason = "unreadable";
    } else if (bytes.str().empty()) {
        return std::nullopt;
    } else if (auto parsed = json::parse(bytes.str()); !parsed) {
        reason = parsed.error;
    } else if (!fits(*parsed.value)) {
        reason = "the file holds no JSON value of the kind expected";
    } else {
        return std::move(*parsed.value);
    }
    keepBroken(file, what, reason, then);
    return std::nullopt;
}

}  // namespace vantrel::state_file
