/*
 * Decides what a sign-in or signup reply means and what happens next. A reply counts as accepted
 * when its "Status" reads as 200, and its values are copied into the user defaults as text.
 * Addresses named in a reply are opened only when they are web addresses. Routing checks the
 * working folder for visible entries, and the avatar lookup probes ProfileImages for the saved
 * original picture.
 */
#include "ui/account/AccountForm.h"

#include <filesystem>

#include "core/Ascii.h"
#include "core/Log.h"
#include "ui/account/AccountPorts.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// The leading integer of a text, as a number parser reading from the start would give it.
std::optional<long long> leadingInteger(const std::string& text) {
    // Optional leading spaces, then one optional sign, then digits. Example: " +200 OK" gives 200,
    // "OK 200" gives nothing, and "-7x" gives -7.
    size_t i = 0;
    while (i < text.size() && ascii::isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size() || !ascii::isDigit(text[i])) return std::nullopt;
    long long value = 0;
    for (; i < text.size() && ascii::isDigit(text[i]); ++i) {
        // Once past 10^11 the remaining digits are dropped, so a long run of digits still yields a
        // value far from 200 instead of wrapping.
        if (value > 100000000000LL) break;  // far past any status; stops the overflow
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// A folder that cannot be listed, or that fails partway through, counts as having no visible
// entry. Names starting with '.' are hidden, so a folder holding only ".git" counts as empty.
bool hasVisibleEntry(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') return true;
    }
    return false;
}

}  // namespace

bool statusIs200(const std::optional<ordered_json>& reply) {
    if (!reply || !reply->is_object()) return false;
    auto it = reply->find("Status");
    if (it == reply->end()) return false;
    if (it->is_number_integer()) return it->get<long long>() == 200;
    // A float is truncated, so 200.9 also counts as 200.
    if (it->is_number_float()) return static_cast<long long>(it->get<double>()) == 200;
    if (it->is_string()) return leadingInteger(it->get<std::string>()) == 200;
    return false;
}

std::optional<std::string> replyText(const std::optional<ordered_json>& reply, const std::string& key) {
    if (!reply || !reply->is_object()) return std::nullopt;
    auto it = reply->find(key);
    if (it == reply->end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // Whole floats lose the ".0": 3.0 becomes "3", while 2.5 keeps its JSON text "2.5".
        // Objects and arrays fall through to their JSON text.
        if (v == static_cast<double>(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
        return it->dump();
    }
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    return it->dump();
}

void storeAccountValue(AccountPorts& ports, const ordered_json& reply, const std::string& replyKey,
                       const std::string& defaultsKey) {
    // A missing or null value removes the default rather than keeping one left from an earlier
    // account.
    if (auto value = replyText(reply, replyKey)) ports.setDefaultString(defaultsKey, *value);
    else ports.removeDefault(defaultsKey);
}

bool isWebAddress(const std::string& url) {
    auto startsWith = [&](const char* prefix) {
        const std::string p(prefix);
        if (url.size() <= p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (ascii::toLower(url[i]) != p[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

void checkDirectoryAndRoute(AccountPorts& ports, const std::string& folder) {
    std::error_code ec;
    // A filesystem error in the exists check counts as missing and leads to the new-project
    // screen.
    if (folder.empty() || !fs::exists(folder, ec) || !hasVisibleEntry(folder)) {
        ports.goToCreateView();
        return;
    }
    ports.openRememberedProject();
}

std::string avatarFileName(const std::string& profileImagesFolder) {
    // The jpg, jpeg, png order decides which name wins when several are present. The bare file
    // name is returned, not the path.
    for (const char* name : {"avatar-original.jpg", "avatar-original.jpeg", "avatar-original.png"}) {
        std::error_code ec;
        if (fs::is_regular_file(fs::path(profileImagesFolder) / name, ec)) return name;
    }
    return "";
}

}  // namespace vantrel
