/*
 * Builds the GF(256) exponent and logarithm tables once, on the first call to either lookup, and
 * answers exp and log by indexing into them.
 */
#include "ui/qr/QRMath.h"

#include <array>
#include <string>

#include "core/Log.h"

namespace vantrel {
namespace {

struct Tables {
    std::array<int, 256> exp{};
    std::array<int, 256> log{};
    Tables() {
        for (int i = 0; i < 8; ++i) exp[i] = 1 << i;
        // α^i = α^(i−8)·(α^4 + α^3 + α^2 + 1), so each entry is the XOR of four earlier ones.
        for (int i = 8; i < 256; ++i) exp[i] = exp[i - 4] ^ exp[i - 5] ^ exp[i - 6] ^ exp[i - 8];
        for (int i = 0; i < 255; ++i) log[exp[i]] = i;
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

int QRMath::exp(int n) {
    int r = n % 255;
    if (r < 0) r += 255;
    return tables().exp[r];
}

int QRMath::log(int n) {
    if (n < 1 || n > 255) {
        logLine("QR: the logarithm of " + std::to_string(n) + " was asked for");
        return 0;
    }
    return tables().log[n];
}

}  // namespace vantrel
