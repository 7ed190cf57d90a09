/*
 * Checks the HMAC digest helpers, the three-part token builder and checker, the URL-safe Base64
 * decoder and the per-user token key. Tokens come either from encryptToken or from the local
 * base64 and tokenWith, which let a test pick any header and signing function. decryptToken is
 * then called with verification on, where header algorithm, key and signature must agree, and off,
 * where only the three-part shape and a decodable payload matter. kPayload is shared by several
 * tests and compared with what decryptToken returns.
 */
#include <gtest/gtest.h>

#include "core/Utilities.h"

using namespace vantrel;

namespace {

// Standard padded Base64 of a text, built from the decoder's inverse by hand for the tests.
std::string base64(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Full 3-byte groups become four characters, 6 bits each from bit 18 down; "abc" gives "YWJj".
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    // One byte left gives two characters and "==", so "a" gives "YQ=="; two bytes left give three
    // characters and "=".
    if (bytes.size() - i == 1) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += "=";
    }
    return out;
}

// A token with the given header, signed with `sign` over "header.payload".
std::string tokenWith(const std::string& headerJson, const std::string& payloadJson,
                      std::string (*sign)(std::string_view, std::string_view), std::string_view key) {
    // The signature covers the two Base64 parts joined by '.', not the raw JSON.
    std::string signing = base64(headerJson) + "." + base64(payloadJson);
    return signing + "." + sign(key, signing);
}

const ordered_json kPayload = {{"username", "octo"}, {"repo", "site"}, {"n", 3}, {"ok", true}};

}  // namespace

TEST(Tokens, HmacDigestsMatchRfc4231TestCase2) {
    // Key "Jefe", data "what do ya want for nothing?"; the RFC's hex digests in Base64.
    EXPECT_EQ(Utilities::sha256("Jefe", "what do ya want for nothing?"),
              "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
    EXPECT_EQ(Utilities::sha384("Jefe", "what do ya want for nothing?"),
              "r0XS43ZIQDFhf3jStYprG5x+9GT1oBtH5C7Dc2MiRF6OIkDKXmnix4syOez6shZJ");
    EXPECT_EQ(Utilities::sha512("Jefe", "what do ya want for nothing?"),
              "Fkt6e/z4GeLjlfvnO1bgo4e9ZCIugx/WECcM1+olBVSXWL91wFqZSm0DT2X48Ob9yuqxo01Ka0tjbgcKOLznNw==");
}

// Bytes from the first NUL on are ignored in both key and message, so the digest equals the plain
// one above.
TEST(Tokens, HmacKeyAndMessageEndAtTheirFirstNul) {
    EXPECT_EQ(Utilities::sha256(std::string("Jefe\0ignored", 12), std::string("what do ya want for nothing?\0x", 30)),
              "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
}

TEST(Tokens, ATokenIsTheFixedHeaderThePayloadAndASha256Signature) {
    std::string token = Utilities::encryptToken(kPayload, "42secret");
    auto first = token.find('.'), last = token.rfind('.');
    ASSERT_NE(first, last);
    EXPECT_EQ(token.substr(0, first), base64(R"({"alg":"RS256","typ":"JWT"})"));
    // 44 characters is padded Base64 of a 32-byte SHA-256 digest: 11 groups of up to 3 bytes, 4
    // characters each.
    EXPECT_EQ(token.size() - last - 1, 44u);
}

TEST(Tokens, TokenVerifiesWithItsKeyOnly) {
    std::string token = Utilities::encryptToken(kPayload, "42secret");
    EXPECT_EQ(Utilities::decryptToken(token, "42secret", true), kPayload);
    EXPECT_FALSE(Utilities::decryptToken(token, "43secret", true));
    EXPECT_FALSE(Utilities::decryptToken(token, "", true));
    // Without verification the key is not used and the payload comes back anyway.
    EXPECT_EQ(Utilities::decryptToken(token, "any other key", false), kPayload);
}

TEST(Tokens, AChangedPayloadNoLongerMatchesItsSignature) {
    std::string token = Utilities::encryptToken(kPayload, "42secret");
    auto last = token.rfind('.');
    // The original signature kept on a swapped payload must fail under the same key.
    std::string forged = base64(R"({"alg":"RS256","typ":"JWT"})") + "." + base64(R"({"username":"mallory"})") +
                         token.substr(last);
    EXPECT_FALSE(Utilities::decryptToken(forged, "42secret", true));
}

TEST(Tokens, HeaderAlgorithmPicksTheDigest) {
    const std::string payload = R"({"a":1})";
    struct Case {
        std::string header;
        std::string (*sign)(std::string_view, std::string_view);
        bool verifies;
    };
    // Only "RS256", "HS384" and "HS512", spelled exactly and signed with their own digest, verify
    // here; without verification every row, even an unparsable header, still yields the payload.
    const Case cases[] = {
        {R"({"alg":"RS256","typ":"JWT"})", &Utilities::sha256, true},
        {R"({"typ":"JWT","alg":"HS384"})", &Utilities::sha384, true},
        {R"({"alg":"HS512","typ":"JWT"})", &Utilities::sha512, true},
        {R"({"alg":"HS256","typ":"JWT"})", &Utilities::sha256, false},
        {R"({"alg":"none"})", &Utilities::sha256, false},
        {R"({"ALG":"RS256"})", &Utilities::sha256, false},
        {R"({"typ":"JWT"})", &Utilities::sha256, false},
        {R"({"alg":"HS512"})", &Utilities::sha256, false},  // digest of another length
        {R"(not json)", &Utilities::sha256, false},
    };
    for (const auto& c : cases) {
        auto token = tokenWith(c.header, payload, c.sign, "k");
        EXPECT_EQ(Utilities::decryptToken(token, "k", true).has_value(), c.verifies) << c.header;
        EXPECT_EQ(Utilities::decryptToken(token, "k", false), ordered_json::parse(payload)) << c.header;
    }
}

TEST(Tokens, OnlyThreePartsCount) {
    std::string token = Utilities::encryptToken(kPayload, "k");
    auto signature = token.substr(token.rfind('.') + 1);
    // Two parts, four parts, an empty fourth part, an empty text and three empty parts all fail in
    // both modes.
    for (const std::string& bad : {token.substr(0, token.rfind('.')), token + "." + signature, token + ".",
                                   std::string(""), std::string("..")}) {
        EXPECT_FALSE(Utilities::decryptToken(bad, "k", true)) << bad;
        EXPECT_FALSE(Utilities::decryptToken(bad, "k", false)) << bad;
    }
}

namespace {

// A token whose signature uses "+" or "/", so that its URL-safe form differs.
std::string tokenWithPlusOrSlashInItsSignature() {
    std::string token;
    // Tries n = 0, 1, … until the signature, searched from the last '.', holds '+' or '/'; the
    // empty check forces the first pass.
    for (int n = 0; token.empty() || token.find_first_of("+/", token.rfind('.')) == std::string::npos; ++n) {
        token = Utilities::encryptToken(ordered_json{{"n", n}}, "k");
    }
    return token;
}

}  // namespace

TEST(Tokens, SignaturePartMayBeUrlSafeAndUnpadded) {
    const std::string token = tokenWithPlusOrSlashInItsSignature();
    auto cut = token.rfind('.') + 1;
    std::string signature = token.substr(cut);
    // URL-safe form: '+' becomes '-', '/' becomes '_', and padding is dropped; the token must
    // still verify.
    std::replace(signature.begin(), signature.end(), '+', '-');
    std::replace(signature.begin(), signature.end(), '/', '_');
    signature.erase(signature.find_last_not_of('=') + 1);
    EXPECT_TRUE(Utilities::decryptToken(token.substr(0, cut) + signature, "k", true));
}

TEST(Tokens, AnEmptyOrUndecodableSignatureFailsOnlyVerification) {
    const std::string token = tokenWithPlusOrSlashInItsSignature();
    auto cut = token.rfind('.') + 1;
    // An empty signature, a lone character that cannot decode, and characters outside both
    // alphabets fail verification, yet the payload still comes back without it.
    for (const std::string& bad : {std::string(""), std::string("A"), std::string("!!!!")}) {
        EXPECT_FALSE(Utilities::decryptToken(token.substr(0, cut) + bad, "k", true)) << bad;
        EXPECT_TRUE(Utilities::decryptToken(token.substr(0, cut) + bad, "k", false)) << bad;
    }
}

TEST(Tokens, Base64UrlDecode) {
    // Both alphabets and optional padding are accepted; a single character, an empty text, a
    // character outside the alphabets, data after '=' and a line break are rejected.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"YQ", "a"},
        {"YQ==", "a"},
        {"YWI", "ab"},
        {"YWJj", "abc"},
        {"-_8", "\xFB\xFF"},
        {"+/8=", "\xFB\xFF"},
        {"Y", std::nullopt},
        {"", std::nullopt},
        {"Y!==", std::nullopt},
        {"YQ=a", std::nullopt},
        {"YQ\n==", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(Utilities::Base64UrlDecode(text), want) << text;
}

TEST(Tokens, KeyForUserNeedsTheBuildSuffix) {
    constexpr std::string_view suffix = VANTREL_TOKEN_KEY_SUFFIX;
    auto key = Utilities::tokenKeyForUser("5321");
    // Without a build-time suffix no key is given at all; with one, the key is the user id
    // followed by it.
    if (suffix.empty()) {
        EXPECT_FALSE(key);  // unverifiable rather than signed with a guessable key
    } else {
        EXPECT_EQ(key, "5321" + std::string(suffix));
    }
}
