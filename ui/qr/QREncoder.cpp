/*
 * Builds one QR symbol for one mask into an optional module matrix, and chooses among the eight
 * masks by penalty score. `encode()` places the function patterns first, in order: finders,
 * alignment, format info, timing and version info. It then fills every module not yet placed with
 * the masked codewords, because `mapData`, timing and alignment all skip modules that are already
 * set. A `QRError` drops the matrix, and `choose` skips any candidate left without one. The static
 * `encode` overloads wrap `choose` and turn the winning matrix into an image.
 */
#include "ui/qr/QREncoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/Log.h"
#include "ui/qr/QRMath.h"

namespace vantrel {
namespace {

// `kG15` and `kG18` are the divisors of the BCH remainder loops below. `kG15Mask` is XORed onto
// the finished format bits.
constexpr uint32_t kG15 = 0x537;
constexpr uint32_t kG15Mask = 0x5412;
constexpr uint32_t kG18 = 0x1F25;
// The two pad codewords, written alternately until the data capacity is full.
constexpr int kPad0 = 236;
constexpr int kPad1 = 17;

// ISO/IEC 18004 Annex E, per version.
const std::array<std::array<int, 7>, 40> kAlignment = {{
    {}, {6, 18}, {6, 22}, {6, 26}, {6, 30}, {6, 34}, {6, 22, 38}, {6, 24, 42}, {6, 26, 46}, {6, 28, 50},
    {6, 30, 54}, {6, 32, 58}, {6, 34, 62}, {6, 26, 46, 66}, {6, 26, 48, 70}, {6, 26, 50, 74}, {6, 30, 54, 78},
    {6, 30, 56, 82}, {6, 30, 58, 86}, {6, 34, 62, 90}, {6, 28, 50, 72, 94}, {6, 26, 50, 74, 98},
    {6, 30, 54, 78, 102}, {6, 28, 54, 80, 106}, {6, 32, 58, 84, 110}, {6, 30, 58, 86, 114},
    {6, 34, 62, 90, 118}, {6, 26, 50, 74, 98, 122}, {6, 30, 54, 78, 102, 126}, {6, 26, 52, 78, 104, 130},
    {6, 30, 56, 82, 108, 134}, {6, 34, 60, 86, 112, 138}, {6, 30, 58, 86, 114, 142}, {6, 34, 62, 90, 118, 146},
    {6, 30, 54, 78, 102, 126, 150}, {6, 24, 50, 76, 102, 128, 154}, {6, 28, 54, 80, 106, 132, 158},
    {6, 32, 58, 84, 110, 136, 162}, {6, 26, 54, 82, 110, 138, 166}, {6, 30, 58, 86, 114, 142, 170},
}};

}  // namespace

// Unused slots in the table are zero and are skipped, so version 1 gets no centres. A version
// outside 1..40 also gives an empty list.
std::vector<int> QREncoder::alignmentPositions(int version) {
    std::vector<int> out;
    if (version < 1 || version > 40) return out;
    for (int p : kAlignment[static_cast<size_t>(version - 1)])
        if (p != 0) out.push_back(p);
    return out;
}

QREncoder::QREncoder(std::u16string str, int size, int correctionLevel, int pattern)
    : str_(std::move(str)), size_(size), correctionLevel_(correctionLevel), pattern_(pattern) {
    // A matrix is made only for versions 1..40, so any other size leaves `encode()` doing nothing
    // and `matrix()` null. For version 5 the matrix is 4·5 + 17 = 37 modules on a side.
    if (size_ >= 1 && size_ <= 40) matrix_.emplace(moduleCount(), moduleCount());
}

void QREncoder::encode() {
    if (!matrix_) return;
    try {
        const int n = moduleCount();
        // The three finders go at the top-left, bottom-left (row n − 7) and top-right (column n −
        // 7) corners.
        setupPositionProbePatternAtRow(0, 0);
        setupPositionProbePatternAtRow(n - 7, 0);
        setupPositionProbePatternAtRow(0, n - 7);
        setupPositionAdjustPattern();
        setupTypeInfo();
        setupTimingPattern();
        // Version info is written only for versions 7 and up.
        if (size_ >= 7) setupTypeNumber();
        auto data = getData();
        if (!data) {
            matrix_.reset();
            return;
        }
        mapData(computeBytes(*data, getRSBlocks()), size_);
    } catch (const QRError& e) {
        logLine(std::string("QR code: ") + e.what());
        matrix_.reset();
    }
}

void QREncoder::setupPositionProbePatternAtRow(int row, int column) {
    const int n = moduleCount();
    // The offsets −1 and 7 add a light separator ring around the finder, clipped at the matrix
    // edges. Dark modules are the outer 7 × 7 border and the 3 × 3 centre.
    for (int r = -1; r <= 7; ++r) {
        if (row + r < 0 || row + r >= n) continue;
        for (int c = -1; c <= 7; ++c) {
            if (column + c < 0 || column + c >= n) continue;
            const bool dark = (r >= 0 && r <= 6 && (c == 0 || c == 6)) || (c >= 0 && c <= 6 && (r == 0 || r == 6)) ||
                              (r >= 2 && r <= 4 && c >= 2 && c <= 4);
            set(row + r, column + c, dark);
        }
    }
}

void QREncoder::setupPositionAdjustPattern() {
    const auto pos = alignmentPositions(size_);
    for (int row : pos)
        for (int col : pos) {
            // A centre that is already placed lies inside a finder. For version 5 the positions
            // are {6, 30}, so (6, 6), (6, 30) and (30, 6) are skipped and only (30, 30) is drawn.
            if (placed(row, col)) continue;
            for (int r = -2; r <= 2; ++r)
                for (int c = -2; c <= 2; ++c)
                    set(row + r, col + c, r == -2 || r == 2 || c == -2 || c == 2 || (r == 0 && c == 0));
        }
}

void QREncoder::setupTimingPattern() {
    const int n = moduleCount();
    // The timing lines run between the separators, from index 8 to n − 9 (8 to 28 for n = 37),
    // dark on even indices. Modules already set, such as alignment patterns, are left alone.
    for (int i = 8; i <= n - 9; ++i) {
        if (!placed(i, 6)) set(i, 6, i % 2 == 0);
        if (!placed(6, i)) set(6, i, i % 2 == 0);
    }
}

int QREncoder::correctionLevelNum() const {
    // For example, level 3 (H) gives the indicator 2.
    static constexpr int kIndicator[4] = {1, 0, 3, 2};  // L, M, Q, H
    if (correctionLevel_ < 0 || correctionLevel_ > 3) throw QRError("Unknown correction level");
    return kIndicator[correctionLevel_];
}

void QREncoder::setupTypeInfo() {
    if (pattern_ < 0 || pattern_ > 7) throw QRError("Unknown pattern");
    const int n = moduleCount();
    // The 5 data bits hold the level indicator in the top two bits and the mask in the low three.
    // For example, H with mask 5 gives 2 << 3 | 5 = 21, which becomes 15 bits with its BCH
    // remainder.
    const uint32_t bits = getBchTypeInfo(static_cast<uint32_t>(correctionLevelNum() << 3 | pattern_));
    for (int i = 0; i < 15; ++i) {
        const bool dark = ((bits >> i) & 1u) != 0;
        // Column 8 is filled downward over rows 0–5, then rows 7–8 (skipping the timing row 6),
        // then rows n − 7 to n − 1. Row 8 gets the same bits from column n − 1 leftward for bits
        // 0–7, then column 7, then columns 5 to 0, skipping column 6.
        if (i < 6) set(i, 8, dark);
        else if (i < 8) set(i + 1, 8, dark);
        else set(n - 15 + i, 8, dark);
        if (i < 8) set(8, n - i - 1, dark);
        else if (i < 9) set(8, 15 - i, dark);
        else set(8, 15 - i - 1, dark);
    }
    set(n - 8, 8, true);
}

void QREncoder::setupTypeNumber() {
    const int n = moduleCount();
    const uint32_t bits = getBchTypeNumber(static_cast<uint32_t>(size_));
    // The 18 bits fill a 6 × 3 block: bit i goes to row i / 3, column n − 11 + i % 3, and the
    // block is mirrored across the diagonal. For example, i = 4 lands at row 1, column n − 10.
    for (int i = 0; i < 18; ++i) {
        const bool dark = ((bits >> i) & 1u) != 0;
        set(i / 3, n - 11 + i % 3, dark);
        set(n - 11 + i % 3, i / 3, dark);
    }
}

// This is the bit length of `data`, with 0 for 0; for example, 0x537 gives 11.
int QREncoder::getBchDigit(uint32_t data) {
    int digit = 0;
    while (data != 0) {
        ++digit;
        data >>= 1;
    }
    return digit;
}

uint32_t QREncoder::getBchTypeInfo(uint32_t data) {
    // Long division by XOR: the divisor is shifted to line up with d's top bit and XORed in, until
    // d is shorter than the divisor. That leaves a 10-bit remainder, which is joined to the
    // shifted data.
    uint32_t d = data << 10;
    while (getBchDigit(d) - getBchDigit(kG15) >= 0) d ^= kG15 << (getBchDigit(d) - getBchDigit(kG15));
    return ((data << 10) | d) ^ kG15Mask;
}

uint32_t QREncoder::getBchTypeNumber(uint32_t data) {
    // The same division with `kG18`, leaving a 12-bit remainder and applying no mask.
    uint32_t d = data << 12;
    while (getBchDigit(d) - getBchDigit(kG18) >= 0) d ^= kG18 << (getBchDigit(d) - getBchDigit(kG18));
    return (data << 12) | d;
}

std::vector<int> QREncoder::getRSBlockTable() const {
    if (correctionLevel_ < 0 || correctionLevel_ > 3) throw QRError("Unknown correction level");
    return QRRSBlock::table(size_, correctionLevel_);
}

std::vector<QRRSBlock> QREncoder::getRSBlocks() const {
    if (correctionLevel_ < 0 || correctionLevel_ > 3) throw QRError("Unknown correction level");
    return QRRSBlock::blocks(size_, correctionLevel_);
}

std::optional<QRBitBuffer> QREncoder::getData() const {
    QRBitBuffer buffer;
    // The mode indicator 0100 selects byte mode. The character count takes 8 bits below version 10
    // and 16 bits from there up.
    buffer.append(0b0100u, 4);
    buffer.append(static_cast<uint32_t>(str_.size()), size_ < 10 ? 8 : 16);
    if (str_.size() > (size_ < 10 ? 0xFFu : 0xFFFFu)) return std::nullopt;
    for (char16_t unit : str_) {
        // Units above 255 do not fit in one byte, so the text is rejected.
        if (unit > 255) return std::nullopt;
        buffer.append(static_cast<uint32_t>(unit), 8);
    }
    int capacity = 0;
    // The capacity is the sum of the blocks' data codewords, in bits.
    for (const auto& block : getRSBlocks()) capacity += block.dataCount * 8;
    if (buffer.numBits() > capacity) return std::nullopt;
    // The 4-bit terminator is written only if it fits; the buffer is then zero-padded to a byte
    // boundary and filled with pads. For example, 10 units take 4 + 8 + 80 = 92 bits, 96 with the
    // terminator, which is already whole bytes; then 236, 17, 236, … follow until the capacity is
    // reached.
    if (buffer.numBits() + 4 <= capacity) buffer.append(0u, 4);
    while (buffer.numBits() % 8 != 0) buffer.append(false);
    for (int i = 0; buffer.numBits() < capacity; ++i) buffer.append(static_cast<uint32_t>(i % 2 == 0 ? kPad0 : kPad1), 8);
    return buffer;
}

QRPolynomial QREncoder::errorCorrectPolynomial(int ecCount) {
    QRPolynomial poly({1}, 0);
    // The generator is the product of the `ecCount` factors {1, QRMath::exp(i)} for i from 0
    // upward; a count of 0 leaves it as {1}.
    for (int i = 0; i < ecCount; ++i) poly = poly.multiply(QRPolynomial({1, QRMath::exp(i)}, 0));
    return poly;
}

std::vector<uint8_t> QREncoder::computeBytes(const QRBitBuffer& buffer, const std::vector<QRRSBlock>& blocks) {
    const auto bytes = buffer.bytes();
    size_t offset = 0;
    size_t maxData = 0, maxEc = 0;
    std::vector<std::vector<uint8_t>> dataBlocks, ecBlocks;
    for (const auto& block : blocks) {
        const auto dataCount = static_cast<size_t>(block.dataCount);
        const int ecCount = block.totalCount - block.dataCount;
        std::vector<int32_t> coeffs;
        std::vector<uint8_t> data;
        for (size_t i = 0; i < dataCount; ++i) {
            // Bytes past the end of the buffer read as 0.
            const uint8_t b = offset + i < bytes.size() ? bytes[offset + i] : 0;
            data.push_back(b);
            coeffs.push_back(b);
        }
        offset += dataCount;
        const QRPolynomial generator = errorCorrectPolynomial(ecCount);
        // The data is extended by the generator's degree and reduced by it. The remainder's last
        // `ecCount` coefficients become the EC bytes, right-aligned, and leading EC bytes stay 0
        // when the remainder is shorter.
        const QRPolynomial remainder = QRPolynomial(coeffs, generator.length() - 1).mod(generator);
        std::vector<uint8_t> ec(static_cast<size_t>(ecCount), 0);
        const int shift = remainder.length() - ecCount;
        for (int i = 0; i < ecCount; ++i) {
            const int at = i + shift;
            if (at >= 0) ec[static_cast<size_t>(i)] = static_cast<uint8_t>(remainder.get(at));
        }
        maxData = std::max(maxData, data.size());
        maxEc = std::max(maxEc, ec.size());
        dataBlocks.push_back(std::move(data));
        ecBlocks.push_back(std::move(ec));
    }
    std::vector<uint8_t> out;
    // Interleaves the codewords: byte i of each block in turn, skipping blocks that are already
    // exhausted. For example, with data blocks of 11 and 12 bytes, the longer block's last byte
    // comes last. The EC bytes then follow in the same way.
    for (size_t i = 0; i < maxData; ++i)
        for (const auto& b : dataBlocks)
            if (i < b.size()) out.push_back(b[i]);
    for (size_t i = 0; i < maxEc; ++i)
        for (const auto& b : ecBlocks)
            if (i < b.size()) out.push_back(b[i]);
    return out;
}

bool QREncoder::maskForRow(int i, int j) const {
    switch (pattern_) {
        // i is the row and j the column. A true result flips the module in `mapData`.
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
    }
    throw QRError("Unknown pattern");
}

// Fills the matrix in a zigzag over column pairs from the right edge, alternating upward and
// downward. Placed modules are skipped without using a bit. Bits past the end of the data are
// light before masking.
void QREncoder::mapData(const std::vector<uint8_t>& data, int) {
    const int n = moduleCount();
    int inc = -1;
    int row = n - 1;
    int bitIndex = 7;
    size_t byteIndex = 0;
    for (int col = n - 1; col > 0; col -= 2) {
        // Column 6 holds the vertical timing line, so the pairs after it shift to (5, 4) … (1, 0).
        if (col == 6) --col;
        while (true) {
            for (int c = 0; c < 2; ++c) {
                if (placed(row, col - c)) continue;
                bool dark = false;
                if (byteIndex < data.size()) dark = ((data[byteIndex] >> bitIndex) & 1u) != 0;
                if (maskForRow(row, col - c)) dark = !dark;
                set(row, col - c, dark);
                if (--bitIndex == -1) {
                    ++byteIndex;
                    bitIndex = 7;
                }
            }
            row += inc;
            // At the top or bottom edge the row steps back inside and the direction reverses for
            // the next pair of columns.
            if (row < 0 || row >= n) {
                row -= inc;
                inc = -inc;
                break;
            }
        }
    }
}

int QREncoder::lostPoint() const {
    if (!matrix_) return 0;
    const int n = moduleCount();
    // `getX` takes (x, y), so this swaps the arguments to read by row and column.
    auto dark = [this](int row, int col) { return matrix_->getX(col, row); };
    int score = 0;
    // N1: runs of five or more modules of one colour, in rows and columns.
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            int run = 1;
            // b runs up to n so that a run reaching the end of a line is still scored. A run of 7
            // adds 3 + 2 = 5.
            for (int b = 1; b <= n; ++b) {
                const bool same = b < n && (pass == 0 ? dark(a, b) == dark(a, b - 1) : dark(b, a) == dark(b - 1, a));
                if (same) {
                    ++run;
                    continue;
                }
                if (run >= 5) score += 3 + (run - 5);
                run = 1;
            }
        }
    }
    // N2: 2 × 2 blocks of one colour.
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            const bool v = dark(r, c);
            if (dark(r, c + 1) == v && dark(r + 1, c) == v && dark(r + 1, c + 1) == v) score += 3;
        }
    // N3: 1:1:3:1:1 finder-like patterns with four light modules on one side.
    static constexpr bool kA[11] = {true, false, true, true, true, false, true, false, false, false, false};
    static constexpr bool kB[11] = {false, false, false, false, true, false, true, true, true, false, true};
    for (int pass = 0; pass < 2; ++pass)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b + 11 <= n; ++b) {
                bool matchA = true, matchB = true;
                for (int k = 0; k < 11 && (matchA || matchB); ++k) {
                    const bool v = pass == 0 ? dark(a, b + k) : dark(b + k, a);
                    matchA = matchA && v == kA[k];
                    matchB = matchB && v == kB[k];
                }
                if (matchA) score += 40;
                if (matchB) score += 40;
            }
    // N4: the share of dark modules, 10 for every full 5 % away from half.
    long darkCount = 0;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) darkCount += dark(r, c) ? 1 : 0;
    const long total = static_cast<long>(n) * n;
    // For example, with n = 37 (1369 modules) and 753 dark: 75300 − 68450 = 6850, and 6850 / 6845
    // = 1, which adds 10.
    const long deviation = std::labs(darkCount * 100 - total * 50);  // percent × total
    score += static_cast<int>(deviation / (total * 5)) * 10;
    return score;
}

std::optional<QREncoder> QREncoder::choose(const std::u16string& text, int size, int correctionLevel,
                                           const Scorer& scorer) {
    std::optional<QREncoder> best;
    // The first candidate that builds is always taken. The strict `<` keeps the lower mask when
    // scores are equal.
    int bestScore = 0;
    for (int pattern = 0; pattern < 8; ++pattern) {
        QREncoder candidate(text, size, correctionLevel, pattern);
        candidate.encode();
        if (!candidate.matrix()) continue;
        const int score = scorer ? scorer(candidate) : candidate.lostPoint();
        if (!best || score < bestScore) {
            bestScore = score;
            best = std::move(candidate);
        }
    }
    return best;
}

QImage QREncoder::encode(const std::u16string& text, int size, int correctionLevel, const Scorer& scorer) {
    auto best = choose(text, size, correctionLevel, scorer);
    return best ? imageForMatrix(*best->matrix()) : QImage();
}

QImage QREncoder::encode(const std::u16string& text, int size, int correctionLevel) {
    return encode(text, size, correctionLevel, Scorer());
}

QImage QREncoder::encode(const std::u16string& text) {
    QImage image = encode(text, kVersion, kLevelH);
    // For 37 pixels the ratio is 37 / 63, so the image is drawn at 63 points.
    if (!image.isNull()) image.setDevicePixelRatio(static_cast<qreal>(image.width()) / kPoints);
    return image;
}

QImage QREncoder::imageForMatrix(const QRMatrix& matrix) {
    QImage image(matrix.width(), matrix.height(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < matrix.height(); ++y) {
        auto* line = image.scanLine(y);
        for (int x = 0; x < matrix.width(); ++x) {
            // Dark modules become 0 and light ones 255. With alpha always 255, the premultiplied
            // values equal the plain ones.
            const uint8_t v = matrix.getX(x, y) ? 0 : 255;
            line[x * 4 + 0] = v;
            line[x * 4 + 1] = v;
            line[x * 4 + 2] = v;
            line[x * 4 + 3] = 255;
        }
    }
    return image;
}

}  // namespace vantrel
