#pragma once
// PNG files for the optimiser tests: made by hand (chunks in a chosen order, rows stored with
// filter none and no compression, so that every exact reduction shows in the size) or drawn with
// Qt, and read back as chunk lists and as 16-bit RGBA pixels through Qt's own decoder.
#include <zlib.h>

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::testing {

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string be16(std::uint16_t v) { return {char(v >> 8), char(v)}; }

inline std::string chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    const auto crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
}

inline std::string ihdr(std::uint32_t w, std::uint32_t h, int depth, int colourType, int interlace = 0) {
    return chunk("IHDR", be32(w) + be32(h) + std::string{char(depth), char(colourType), 0, 0, char(interlace)});
}

// An IDAT of stored (uncompressed) zlib data: the rows, each behind filter byte 0.
inline std::string storedIdat(const std::vector<std::string>& rows) {
    std::string raw;
    for (const auto& r : rows) raw += std::string(1, '\0') + r;
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 0);
    out.resize(size);
    return chunk("IDAT", out);
}

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG of the given chunks between IHDR and IEND, in this order.
inline std::string png(const std::string& header, const std::vector<std::string>& chunks) {
    std::string out = kPngSignature + header;
    for (const auto& c : chunks) out += c;
    return out + chunk("IEND", "");
}

struct ChunkView {
    std::string type;
    std::string data;
};

inline std::vector<ChunkView> chunksOf(const std::string& file) {
    std::vector<ChunkView> out;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at);
        const std::uint32_t n = (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        out.push_back({file.substr(at + 4, 4), file.substr(at + 8, n)});
        at += 12 + n;
    }
    return out;
}

// The chunk types in order, runs of IDAT as one.
inline std::vector<std::string> chunkTypes(const std::string& file) {
    std::vector<std::string> types;
    for (const auto& c : chunksOf(file))
        if (types.empty() || !(c.type == "IDAT" && types.back() == "IDAT")) types.push_back(c.type);
    return types;
}

inline std::pair<int, int> depthAndColourType(const std::string& file) {
    const auto chunks = chunksOf(file);
    if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != 13) return {-1, -1};
    return {static_cast<unsigned char>(chunks[0].data[8]), static_cast<unsigned char>(chunks[0].data[9])};
}

inline std::string chunkData(const std::string& file, const std::string& type) {
    for (const auto& c : chunksOf(file))
        if (c.type == type) return c.data;
    return {};
}

// The pixels as Qt decodes them, 16-bit RGBA.
inline QImage rgba64(const std::filesystem::path& path) {
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGBA64);
}

}  // namespace vantrel::testing
