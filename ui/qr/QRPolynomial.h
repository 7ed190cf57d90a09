#pragma once
// A polynomial over GF(256), coefficients highest degree first. Made with leading zero
// coefficients dropped and `shift` zero coefficients appended; the empty polynomial (all zero)
// has length 0.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

class QRPolynomial {
public:
    QRPolynomial(const std::vector<int32_t>& coeffs, int shift);

    int32_t get(int index) const { return coeffs_[static_cast<size_t>(index)]; }
    int length() const { return static_cast<int>(coeffs_.size()); }
    const std::vector<int32_t>& coefficients() const { return coeffs_; }

    QRPolynomial multiply(const QRPolynomial& other) const;
    // The remainder of the division by `divisor`; a zero divisor leaves this polynomial.
    QRPolynomial mod(const QRPolynomial& divisor) const;

private:
    std::vector<int32_t> coeffs_;
};

}  // namespace vantrel
