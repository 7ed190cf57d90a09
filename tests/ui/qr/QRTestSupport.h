#pragma once
// Readers and a second encoder for the QR checks: zbarimg and ZXingReader decode a PNG,
// python3-qrcode builds a symbol with a fixed mask for module-by-module comparison.
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>

#include "platform/ChildProcess.h"
#include "ui/qr/QRMatrix.h"

namespace vantrel::test {

// Rows of the symbol, '1' dark.
inline std::vector<std::string> rowsOf(const QRMatrix& m) {
    std::vector<std::string> rows;
    for (int y = 0; y < m.height(); ++y) {
        std::string row;
        for (int x = 0; x < m.width(); ++x) row += m.getX(x, y) ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// python3-qrcode's symbol for Latin-1 `bytes` in byte mode, as rows of '0'/'1'.
inline std::vector<std::string> referenceRows(const std::string& latin1, int version, int mask) {
    static const char* kScript = R"(
import sys, qrcode
data = sys.stdin.buffer.read()
q = qrcode.QRCode(version=int(sys.argv[1]), error_correction=qrcode.constants.ERROR_CORRECT_H,
                  mask_pattern=int(sys.argv[2]), border=0)
q.add_data(qrcode.util.QRData(data, mode=qrcode.util.MODE_8BIT_BYTE))
q.make(fit=False)
for row in q.get_matrix():
    print(''.join('1' if v else '0' for v in row))
)";
    ChildOptions options;
    options.input = latin1;
    auto r = ChildProcess::run({"/usr/bin/python3", "-c", kScript, std::to_string(version), std::to_string(mask)},
                               options);
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < r.out.size()) {
        auto end = r.out.find('\n', start);
        if (end == std::string::npos) end = r.out.size();
        rows.push_back(r.out.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

// A symbol image made readable: a white quiet zone of `quiet` modules, each module `scale` px.
inline QImage readable(const QImage& symbol, int scale = 2, int quiet = 4) {
    QImage out((symbol.width() + 2 * quiet) * scale, (symbol.height() + 2 * quiet) * scale, QImage::Format_RGB32);
    out.fill(Qt::white);
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (qGray(symbol.pixel(x, y)) < 128)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) out.setPixel((x + quiet) * scale + dx, (y + quiet) * scale + dy, qRgb(0, 0, 0));
    return out;
}

// zbarimg's raw text of the one symbol in `png`; "" when none was found.
inline std::string zbarText(const std::filesystem::path& png) {
    auto r = ChildProcess::run({"zbarimg", "-q", "--raw", png.string()});
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return r.exitStatus == 0 ? out : std::string();
}

// ZXingReader's report of `png` (its "Bytes:" and "EC Level:" lines among others), runs of blanks
// made one: "EC Level: H".
inline std::string zxingReport(const std::filesystem::path& png) {
    std::string out;
    for (char c : ChildProcess::run({"ZXingReader", png.string()}).out)
        if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
    return out;
}

}  // namespace vantrel::test
