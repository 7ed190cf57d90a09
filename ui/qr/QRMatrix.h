#pragma once
// The modules of one symbol: values (1 = dark) and which modules have been placed, each a
// packed bit array; module (x, y), x the column and y the row, is bit x + y × width, stored in
// byte index / 8 at bit index mod 8, lowest bit first. A coordinate outside the matrix is a
// programming error: `setX` and `getX` throw `QRError` ("Bad coordinates").
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vantrel {

// A programming error inside the encoder; the encoder logs its text and builds no symbol.
struct QRError : std::logic_error {
    using std::logic_error::logic_error;
};

class QRMatrix {
public:
    QRMatrix(int32_t width, int32_t height);

    void setX(int32_t x, int32_t y, bool value);
    bool getX(int32_t x, int32_t y) const;
    bool hasSetX(int32_t x, int32_t y) const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The packed values.
    std::vector<uint8_t> getBits() const { return bits_; }

private:
    size_t index(int32_t x, int32_t y) const;
    int32_t width_, height_;
    std::vector<uint8_t> bits_, set_;
};

}  // namespace vantrel
