/*
 * Stores a symbol's modules as two packed bit arrays, one for the values and one marking which
 * modules are placed. setX writes both arrays, getX reads the value and hasSetX reads the mark.
 * Negative sizes become 0.
 */
#include "ui/qr/QRMatrix.h"

namespace vantrel {

QRMatrix::QRMatrix(int32_t width, int32_t height)
    : width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height) {
    // Rounds up to whole bytes: 21 × 21 = 441 bits gives (441 + 7) / 8 = 56 bytes.
    const size_t n = (static_cast<size_t>(width_) * static_cast<size_t>(height_) + 7) / 8;
    bits_.assign(n, 0);
    set_.assign(n, 0);
}

size_t QRMatrix::index(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) throw QRError("Bad coordinates");
    return static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width_);
}

void QRMatrix::setX(int32_t x, int32_t y, bool value) {
    const size_t i = index(x, y);
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    if (value) bits_[i / 8] |= bit;
    else bits_[i / 8] &= static_cast<uint8_t>(~bit);
    // A light module counts as placed too.
    set_[i / 8] |= bit;
}

bool QRMatrix::getX(int32_t x, int32_t y) const {
    const size_t i = index(x, y);
    return (bits_[i / 8] >> (i % 8)) & 1u;
}

bool QRMatrix::hasSetX(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return true;  // nothing may go there
    const size_t i = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width_);
    return (set_[i / 8] >> (i % 8)) & 1u;
}

}  // namespace vantrel
