/*
 * Packs bits into `bytes_`, filling each byte from its most significant bit down. The storage
 * doubles in size when the next bit's byte falls past the end. `get` and `bytes` only read the
 * first `numBits_` bits.
 */
#include "ui/qr/QRBitBuffer.h"

namespace vantrel {

void QRBitBuffer::append(bool bit) {
    const size_t byte = static_cast<size_t>(numBits_) / 8;
    // For example, bit 256 falls in byte 32; with 32 bytes stored, the storage grows to 64.
    if (byte >= bytes_.size()) bytes_.resize(bytes_.size() * 2, 0);
    if (bit) bytes_[byte] |= static_cast<uint8_t>(0x80u >> (numBits_ % 8));
    ++numBits_;
}

void QRBitBuffer::append(uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) append(((value >> i) & 1u) != 0);
}

bool QRBitBuffer::get(int index) const {
    // An index outside the written bits reads as false.
    if (index < 0 || index >= numBits_) return false;
    return (bytes_[static_cast<size_t>(index) / 8] >> (7 - index % 8)) & 1u;
}

std::vector<uint8_t> QRBitBuffer::bytes() const {
    // For example, 13 written bits give (13 + 7) / 8 = 2 bytes.
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + (numBits_ + 7) / 8);
}

}  // namespace vantrel
