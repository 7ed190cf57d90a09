/*
 * Writes small files for the avatar tests into a folder the caller owns and returns each file's
 * path as a string, ready to be picked or dropped. Pictures are drawn with Qt and saved in the
 * format given, while writeBytes and randomBytes give files that are not readable pictures.
 */
#pragma once
// Pictures the avatar tests pick or drop, drawn into a folder of the test's own.
#include <filesystem>
#include <fstream>
#include <string>

#include <QColor>
#include <QImage>
#include <QPainter>

namespace vantrel::test {

inline std::string drawPicture(const std::filesystem::path& folder, const std::string& name, int w, int h,
                               const char* format) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(200, 60, 40));
    const auto path = (folder / name).string();
    // The format argument, not the file name's suffix, picks the encoding, so files such as
    // "noext" or "shout.PNG" still hold PNG data.
    image.save(QString::fromStdString(path), format);
    return path;
}

// 600 × 400: the top half red, the bottom half blue.
inline std::string drawWide(const std::filesystem::path& folder) {
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // The temporary QPainter ends with this statement, so the red is painted before the save
    // below.
    QPainter(&image).fillRect(0, 0, 600, 200, Qt::red);
    const auto path = (folder / "wide.png").string();
    image.save(QString::fromStdString(path), "PNG");
    return path;
}

inline std::string writeBytes(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
    const auto path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A 1 × 1 GIF (Qt writes no GIF).
inline std::string writeGif(const std::filesystem::path& folder) {
    static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                        0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00,
                                        0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                        0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return writeBytes(folder, "anim.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
}

inline std::string randomBytes(size_t n) {
    std::string s(n, '\0');
    // A fixed seed gives the same bytes on every run. Each step is a linear congruential update,
    // and each byte is taken from the bits above the lowest 16.
    unsigned x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace vantrel::test
