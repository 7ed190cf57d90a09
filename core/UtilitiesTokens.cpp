// Signed tokens (header.payload.signature) and their HMAC digests over OpenSSL.
#include <array>
#include <optional>
#include <vector>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/Utilities.h"

namespace vantrel {
namespace {

using Bytes = std::string;

// Key and message end at their first NUL.
std::string_view untilNul(std::string_view text) {
    // With no NUL, `find` returns npos and `substr` keeps the whole view.
    return text.substr(0, text.find('\0'));
}

Bytes hmac(const EVP_MD* digest, std::string_view key, std::string_view data) {
    key = untilNul(key);
    data = untilNul(data);
    // Empty views still pass HMAC a non-null pointer. On failure an empty string is returned,
    // which `decryptToken` treats as a mismatch.
    static const char empty = 0;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(digest, key.empty() ? &empty : key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.empty() ? &empty : data.data()),
              data.size(), out, &length)) {
        return {};
    }
    return Bytes(reinterpret_cast<const char*>(out), length);
}

std::string base64Encode(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters per started group of three bytes, plus a terminating
    // NUL; that NUL is why one is added. For five bytes the buffer is 9 and 8 are written, and the
    // resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(written < 0 ? 0 : static_cast<size_t>(written));
    return out;
}

// '=', '-' and '_' fall outside this alphabet and give -1.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Decodes a sequence of 6-bit values; nothing when a lone value is left over.
std::optional<Bytes> decodeValues(const std::vector<int>& values) {
    // Two values make 12 bits, which is one byte; three make 18 bits, two bytes. A lone value is
    // only 6 bits and cannot form a byte. For "TWE" (19, 22, 4), the first byte out is 0x4D 'M',
    // then 0x61 'a', and the two remaining bits are dropped.
    if (values.size() % 4 == 1) return std::nullopt;
    Bytes out;
    out.reserve(values.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (int value : values) {
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Standard Base64 that must be well formed: length a multiple of 4, padding only at the end.
std::optional<Bytes> decodeStrict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // At most two '=' are taken as padding. A third one reaches `base64Value` and fails.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::vector<int> values;
    values.reserve(text.size());
    for (size_t i = 0; i + padding < text.size(); ++i) {
        int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        values.push_back(value);
    }
    return decodeValues(values);
}

// Standard Base64 with every character outside the alphabet skipped.
std::optional<Bytes> decodeLenient(std::string_view text) {
    std::vector<int> values;
    values.reserve(text.size());
    for (char c : text) {
        int value = base64Value(c);
        if (value >= 0) values.push_back(value);
    }
    return decodeValues(values);
}

std::optional<ordered_json> jsonPart(std::string_view part) {
    // The lenient decode skips '=' and every other character outside the alphabet, so padded parts
    // decode.
    auto bytes = decodeLenient(part);
    if (!bytes) return std::nullopt;
    auto parsed = json::parse(*bytes);
    // Only a JSON object or array counts as a token part.
    if (!parsed || !(parsed.value->is_object() || parsed.value->is_array())) return std::nullopt;
    return std::move(parsed.value);
}

std::vector<std::string_view> splitAtDots(std::string_view token) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        auto dot = token.find('.', from);
        // With npos as the length, `substr` takes the rest. So "a..b" gives three parts with an
        // empty middle.
        parts.push_back(token.substr(from, dot == std::string_view::npos ? dot : dot - from));
        if (dot == std::string_view::npos) return parts;
        from = dot + 1;
    }
}

const EVP_MD* digestForAlgorithm(const ordered_json& header) {
    auto alg = json::stringAt(header, "alg");
    if (!alg) return nullptr;
    // "RS256" is the label that stored tokens carry for HMAC-SHA-256.
    if (*alg == "RS256") return EVP_sha256();
    if (*alg == "HS384") return EVP_sha384();
    if (*alg == "HS512") return EVP_sha512();
    return nullptr;
}

}  // namespace

std::string Utilities::sha256(std::string_view key, std::string_view data) {
    return base64Encode(hmac(EVP_sha256(), key, data));
}

std::string Utilities::sha384(std::string_view key, std::string_view data) {
    return base64Encode(hmac(EVP_sha384(), key, data));
}

std::string Utilities::sha512(std::string_view key, std::string_view data) {
    return base64Encode(hmac(EVP_sha512(), key, data));
}

// Maps the URL alphabet to the standard one and restores padding from the length. A length of 4k+1
// cannot come from any byte count.
std::optional<std::string> Utilities::Base64UrlDecode(std::string_view text) {
    std::string standard(text);
    for (auto& c : standard) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    switch (standard.size() % 4) {
        case 1: return std::nullopt;
        case 2: standard += "=="; break;
        case 3: standard += "="; break;
        default: break;
    }
    auto bytes = decodeStrict(standard);
    // An empty input decodes to no bytes and is rejected here.
    if (!bytes || bytes->empty()) return std::nullopt;
    return bytes;
}

// The signature is standard padded Base64, so its length is a multiple of four and
// `Base64UrlDecode` reads it unchanged. The key truncation in `hmac` applies here too.
std::string Utilities::encryptToken(const ordered_json& payload, std::string_view key) {
    const ordered_json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    std::string signing = base64Encode(json::dump(header)) + "." + base64Encode(json::dump(payload));
    return signing + "." + sha256(key, signing);
}

std::optional<ordered_json> Utilities::decryptToken(std::string_view token, std::string_view key,
                                                    bool verify) {
    // All three parts are decoded before `verify` is looked at.
    auto parts = splitAtDots(token);
    if (parts.size() != 3) return std::nullopt;
    auto presented = Base64UrlDecode(parts[2]);
    auto header = jsonPart(parts[0]);
    auto payload = jsonPart(parts[1]);
    // Without verification the payload is returned as decoded, which may be nothing.
    if (!verify) return payload;
    if (!payload || !presented || !header) return std::nullopt;
    const EVP_MD* digest = digestForAlgorithm(*header);
    if (!digest) return std::nullopt;
    std::string signing = std::string(parts[0]) + "." + std::string(parts[1]);
    Bytes computed = hmac(digest, key, signing);
    // Lengths are matched first because CRYPTO_memcmp compares a fixed count of bytes, in a time
    // that does not depend on where they differ.
    if (computed.empty() || computed.size() != presented->size()) return std::nullopt;
    if (CRYPTO_memcmp(computed.data(), presented->data(), computed.size()) != 0) return std::nullopt;
    return payload;
}

std::optional<std::string> Utilities::tokenKeyForUser(std::string_view userid) {
    // A setting of the build, empty unless a release build sets it.
    constexpr std::string_view suffix = VANTREL_TOKEN_KEY_SUFFIX;
    if (suffix.empty()) return std::nullopt;
    return std::string(userid) + std::string(suffix);
}

}  // namespace vantrel
