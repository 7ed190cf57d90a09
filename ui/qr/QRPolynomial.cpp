/*
 * Holds GF(256) polynomials, highest degree first, with leading zeros stripped on construction. It
 * multiplies and divides them through QRMath's exponent and logarithm tables. Each product of
 * coefficients is taken as exp(log a + log b), so zero coefficients are skipped before any
 * logarithm is asked for.
 */
#include "ui/qr/QRPolynomial.h"

#include "ui/qr/QRMath.h"

namespace vantrel {

QRPolynomial::QRPolynomial(const std::vector<int32_t>& coeffs, int shift) {
    size_t offset = 0;
    while (offset < coeffs.size() && coeffs[offset] == 0) ++offset;
    coeffs_.assign(coeffs.begin() + static_cast<std::ptrdiff_t>(offset), coeffs.end());
    // Appending shift zeros multiplies by x^shift.
    if (shift > 0) coeffs_.resize(coeffs_.size() + static_cast<size_t>(shift), 0);
}

QRPolynomial QRPolynomial::multiply(const QRPolynomial& other) const {
    if (coeffs_.empty() || other.coeffs_.empty()) return QRPolynomial({}, 0);
    // Degrees add: lengths 3 and 2 give a product of length 4.
    std::vector<int32_t> out(coeffs_.size() + other.coeffs_.size() - 1, 0);
    for (size_t i = 0; i < coeffs_.size(); ++i) {
        if (coeffs_[i] == 0) continue;
        for (size_t j = 0; j < other.coeffs_.size(); ++j) {
            if (other.coeffs_[j] == 0) continue;
            out[i + j] ^= QRMath::exp(QRMath::log(coeffs_[i]) + QRMath::log(other.coeffs_[j]));
        }
    }
    return QRPolynomial(out, 0);
}

QRPolynomial QRPolynomial::mod(const QRPolynomial& divisor) const {
    if (divisor.coeffs_.empty()) return *this;
    std::vector<int32_t> rest = coeffs_;
    // Leading coefficients are never zero: each step clears the first and the constructor's rule
    // (drop leading zeros) is applied by hand.
    size_t start = 0;
    // The divisor's leading coefficient is non-zero after construction, so its logarithm is valid.
    const int divisorLog = QRMath::log(divisor.coeffs_[0]);
    while (rest.size() - start >= divisor.coeffs_.size()) {
        if (rest[start] == 0) {
            ++start;
            continue;
        }
        // The exponent of the next quotient term; a negative difference is wrapped by QRMath::exp,
        // so −25 becomes 230.
        const int ratio = QRMath::log(rest[start]) - divisorLog;
        for (size_t i = 0; i < divisor.coeffs_.size(); ++i)
            if (divisor.coeffs_[i] != 0) rest[start + i] ^= QRMath::exp(QRMath::log(divisor.coeffs_[i]) + ratio);
        ++start;
    }
    // Only the trailing part, shorter than the divisor, is left as the remainder.
    return QRPolynomial(std::vector<int32_t>(rest.begin() + static_cast<std::ptrdiff_t>(start), rest.end()), 0);
}

}  // namespace vantrel
