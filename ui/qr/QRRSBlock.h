#pragma once
// One error correction block: its total and data codeword counts, after the standard's table of
// error correction characteristics (versions 1 to 40, levels L, M, Q and H).
#include <cstddef>
#include <vector>

namespace vantrel {

struct QRRSBlock {
    int totalCount = 0;
    int dataCount = 0;

    // The blocks of a version (1..40) and level index (0..3 for L, M, Q, H), in order; empty
    // outside those ranges.
    static std::vector<QRRSBlock> blocks(int version, int levelIndex);
    // The table row: (count, total, data) once or twice.
    static std::vector<int> table(int version, int levelIndex);
};

}  // namespace vantrel
