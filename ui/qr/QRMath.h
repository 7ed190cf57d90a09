#pragma once
// Arithmetic in GF(256) over the primitive polynomial x^8 + x^4 + x^3 + x^2 + 1: the exponent
// and logarithm tables, built once on first use.
namespace vantrel {

struct QRMath {
    // α^n; n is taken modulo 255 (a negative remainder is brought into 0..254).
    static int exp(int n);
    // The exponent of a non-zero element; 0 (and anything outside 1..255) gives 0 and is logged,
    // the callers never ask for it.
    static int log(int n);
};

}  // namespace vantrel
