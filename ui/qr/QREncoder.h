#pragma once
// A QR Code encoder: byte mode, one version and error correction level, the best of the eight
// data masks. `encode(text)` is what the screens use: version 5 (37 × 37 modules), level H, an
// image of 37 × 37 pixels whose device pixel ratio makes it 63 × 63 points; no image when the
// text does not fit (more than 44 UTF-16 units) or holds a unit above 255.
//
// Everything but `imageForMatrix` (and the `encode` operations that return its image) is Qt-free.
// Programming errors (a level index outside 0..3: "Unknown correction level"; a mask outside
// 0..7: "Unknown pattern"; a module outside the matrix: "Bad coordinates") are logged and the
// candidate gets no matrix.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "ui/qr/QRBitBuffer.h"
#include "ui/qr/QRMatrix.h"
#include "ui/qr/QRPolynomial.h"
#include "ui/qr/QRRSBlock.h"

namespace vantrel {

class QREncoder {
public:
    static constexpr int kVersion = 5;
    static constexpr int kLevelH = 3;
    static constexpr int kPoints = 63;
    // Ranks a finished candidate; lower is better.
    using Scorer = std::function<int(const QREncoder&)>;

    // Version 5, level H, sized 63 × 63 points.
    static QImage encode(const std::u16string& text);
    // One pixel per module; the lowest `lostPoint` of the masks that build a matrix, the lower
    // mask on equal scores. A null image when none builds.
    static QImage encode(const std::u16string& text, int size, int correctionLevel);
    // The same with another ranking (checks of the choice).
    static QImage encode(const std::u16string& text, int size, int correctionLevel, const Scorer& scorer);
    // The chosen candidate itself; nothing when no mask builds.
    static std::optional<QREncoder> choose(const std::u16string& text, int size, int correctionLevel,
                                           const Scorer& scorer);
    // RGBA, premultiplied, one pixel per module, dark (0, 0, 0) and light (255, 255, 255), opaque.
    static QImage imageForMatrix(const QRMatrix& matrix);

    QREncoder(std::u16string str, int size, int correctionLevel, int pattern);

    // Builds the symbol into `matrix()`; on a text that cannot be encoded, or a programming error,
    // the matrix is dropped.
    void encode();
    // The ISO/IEC 18004 penalty (N1 to N4: 3, 3, 40, 10) of the finished matrix; 0 without one.
    int lostPoint() const;

    const std::u16string& str() const { return str_; }
    int size() const { return size_; }
    int correctionLevel() const { return correctionLevel_; }
    int pattern() const { return pattern_; }
    const QRMatrix* matrix() const { return matrix_ ? &*matrix_ : nullptr; }
    int moduleCount() const { return 4 * size_ + 17; }

    // The construction steps.
    void setupPositionProbePatternAtRow(int row, int column);
    void setupPositionAdjustPattern();
    void setupTimingPattern();
    void setupTypeInfo();
    void setupTypeNumber();
    static int getBchDigit(uint32_t data);
    static uint32_t getBchTypeInfo(uint32_t data);
    static uint32_t getBchTypeNumber(uint32_t data);
    int correctionLevelNum() const;
    std::vector<int> getRSBlockTable() const;
    std::vector<QRRSBlock> getRSBlocks() const;
    // The data bit string; nothing when the text cannot be encoded.
    std::optional<QRBitBuffer> getData() const;
    static QRPolynomial errorCorrectPolynomial(int ecCount);
    // The final codeword sequence: data then error correction codewords, interleaved.
    static std::vector<uint8_t> computeBytes(const QRBitBuffer& buffer, const std::vector<QRRSBlock>& blocks);
    bool maskForRow(int row, int col) const;
    void mapData(const std::vector<uint8_t>& data, int size);
    // The alignment pattern centres of a version (1..40).
    static std::vector<int> alignmentPositions(int version);

private:
    void set(int row, int col, bool dark) { matrix_->setX(col, row, dark); }
    bool placed(int row, int col) const { return matrix_->hasSetX(col, row); }

    std::u16string str_;
    int size_;
    int correctionLevel_;
    int pattern_;
    std::optional<QRMatrix> matrix_;
};

}  // namespace vantrel
