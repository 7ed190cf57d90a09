#pragma once
// A growing bit string, most significant bit first within each byte; storage starts at 32 bytes
// and doubles when full.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

class QRBitBuffer {
public:
    QRBitBuffer() : bytes_(32, 0) {}

    void append(bool bit);
    // The lowest `length` bits of `value`, most significant first; nothing for a length of 0 or less.
    void append(uint32_t value, int length);
    bool get(int index) const;
    int numBits() const { return numBits_; }
    // The first numBits rounded up to whole bytes.
    std::vector<uint8_t> bytes() const;

private:
    std::vector<uint8_t> bytes_;
    int numBits_ = 0;
};

}  // namespace vantrel
