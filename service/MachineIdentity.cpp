/*
 * Derives a per-machine identifier and a display name. `identifierFrom` takes the first candidate
 * that `readMachineId` parses into 16 bytes, keys HMAC-SHA-256 with them over the fixed message
 * and formats the digest's first 16 bytes as a UUID; `name` prefers the unquoted value from
 * `prettyHostnameFrom` over the host name.
 */
#include "service/MachineIdentity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <span>
#include <sstream>

#include "core/Text.h"

namespace vantrel::machine {
namespace {

// Ours alone: the message the machine id is keyed over, so the identifier says nothing about the
// id to anyone without it.
constexpr std::array<unsigned char, 16> kApplicationUuid = {0x5c, 0x1f, 0x7a, 0x2e, 0x8b, 0x7d, 0x4c, 0x3a,
                                                            0x9e, 0x51, 0x0d, 0x6f, 0x2b, 0x9a, 0x4e, 0x17};

// The 16 bytes of a machine-id file: 32 hexadecimal digits, then at most white space.
bool readMachineId(const std::filesystem::path& path, std::array<unsigned char, 16>& id) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text;
    // A NUL delimiter reads the whole file up to any NUL byte, not one line; only trailing space,
    // tab, CR and LF are trimmed, so 32 digits and a line break pass while leading blanks fail the
    // length check.
    std::getline(in, text, '\0');
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.size() != 32) return false;
    for (size_t i = 0; i < 16; ++i) {
        int high = text::hexDigitValue(text[2 * i]), low = text::hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // Two digits make one byte, high first: "3f" gives 3*16+15 = 63.
        id[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

}  // namespace

std::string identifierFrom(const std::vector<std::filesystem::path>& candidates) {
    std::array<unsigned char, 16> id{};
    bool found = false;
    for (const auto& path : candidates)
        if ((found = readMachineId(path, id))) break;
    if (!found) return "";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed HMAC or a digest under 16 bytes gives "", as an unreadable id does.
    if (!HMAC(EVP_sha256(), id.data(), static_cast<int>(id.size()), kApplicationUuid.data(), kApplicationUuid.size(),
              digest, &length) ||
        length < 16)
        return "";
    // The masks set the version and variant bits: 0xd3 at byte 6 becomes 0x43, and 0xff at byte 8
    // becomes 0xbf.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x40);  // version 4
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return text::uuidText(std::span<const unsigned char, 16>(digest, 16)) + "\n";
}

std::string identifier() {
    if (const char* chosen = std::getenv("VANTREL_MACHINE_ID_FILE")) return identifierFrom({chosen});
    return identifierFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

std::string prettyHostnameFrom(const std::filesystem::path& machineInfo) {
    std::ifstream in(machineInfo);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "PRETTY_HOSTNAME=";
        // Only the first PRETTY_HOSTNAME line counts, even when its value is empty.
        if (line.rfind(key, 0) != 0) continue;
        std::string raw = line.substr(key.size());
        // Shell-style: double quotes with backslash escapes, single quotes taken as they are.
        std::string value;
        char quote = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (quote == '\'') {
                if (c == '\'') quote = 0;
                else value.push_back(c);
            } else if (c == '\\' && i + 1 < raw.size()) {
                value.push_back(raw[++i]);
            } else if (quote == '"') {
                if (c == '"') quote = 0;
                else value.push_back(c);
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else {
                value.push_back(c);
            }
        }
        return value;
    }
    return "";
}

std::string name() {
    if (std::string pretty = prettyHostnameFrom("/etc/machine-info"); !pretty.empty()) return pretty;
    char host[256] = {};
    // One byte is held back so the zero-filled buffer stays terminated even when the name is cut.
    if (::gethostname(host, sizeof host - 1) != 0) return "";
    return host;
}

}  // namespace vantrel::machine
