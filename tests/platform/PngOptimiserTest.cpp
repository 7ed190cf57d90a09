// The PNG optimiser on real files: exact reductions (checked by Qt's decoder and pngcheck), chunks
// kept in place, the files it leaves alone or fails on untouched, and how it writes back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QColor>
#include <QPainter>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/TestEnv.h"
#include "platform/png/PngOptimiser.h"
#include "platform/PngTestSupport.h"
#include "tools/ToolRun.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using png::Result;
using png::FileIdentity;
using png::Replaced;
using png::identityOf;
using png::replaceIfSame;
using Outcome = png::Result::Outcome;

// Moves the callbacks into a new optimiser and records a test failure if none could be made; in
// that case it returns a default Result instead of dereferencing null, so the caller's own checks
// fail rather than the test crashing.
Result optimiseWith(const fs::path& path, png::Callbacks callbacks = {}) {
    auto optimiser = png::PngOptimiser::create(std::move(callbacks));
    EXPECT_TRUE(optimiser);
    return optimiser ? optimiser->optimise(path.string()) : Result{};
}

// Runs pngcheck in verbose mode and counts the file as clean only when the tool exited normally
// with code 0. If the caller passes a string, it receives the tool's output so a failed
// expectation can print the report.
bool pngcheckClean(const fs::path& path, std::string* output = nullptr) {
    ToolRun run = runTool("/usr/bin/pngcheck", {"-v", path.string()}, "pngcheck");
    if (output) *output = run.output;
    return run.process.status == ProcessResult::Status::Exited && run.process.exitCode == 0;
}

// Builds one raw 8-bit pixel. Values above 127 wrap to negative char, but the stored byte is still
// the intended sample.
std::string rgb8(int r, int g, int b) { return {char(r), char(g), char(b)}; }
std::string rgba8(int r, int g, int b, int a) { return {char(r), char(g), char(b), char(a)}; }

// Rows of `w` x `h` pixels, each made by `pixel(x, y)`.
std::vector<std::string> rows(int w, int h, const std::function<std::string(int, int)>& pixel) {
    // Each row is the pixel bytes from left to right, with no filter byte added here.
    std::vector<std::string> out;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) row += pixel(x, y);
        out.push_back(row);
    }
    return out;
}

// The Adam7 passes of 8-bit rows with `bytes` per pixel, as the scanlines of one IDAT.
std::vector<std::string> adam7(const std::vector<std::string>& full, int w, int bytes) {
    // Pass p starts at column x0[p] and row y0[p] and steps by dx[p] and dy[p]. For the 19 x 13
    // image below, the first pass takes columns 0, 8 and 16 of rows 0 and 8, giving two scanlines
    // of three pixels.
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<std::string> out;
    for (int p = 0; p < 7; ++p)
        for (int y = y0[p]; y < int(full.size()); y += dy[p]) {
            std::string row;
            for (int x = x0[p]; x < w; x += dx[p]) row += full[y].substr(std::size_t(x) * bytes, bytes);
            // A pass whose first column lies past the width has no pixels, so it contributes no
            // scanline rather than an empty one.
            if (!row.empty()) out.push_back(row);
        }
    return out;
}

// A made-up colour profile, compressed as iCCP holds it.
std::string iccp() {
    // compressBound sizes the buffer for the worst case; compress2 at level 9 then lowers `size`
    // to the real length, and the buffer is trimmed to it.
    std::string profile(256, 'p');
    uLongf size = compressBound(uLong(profile.size()));
    std::string z(size, '\0');
    compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(profile.data()),
              uLong(profile.size()), 9);
    z.resize(size);
    // iCCP data is the profile name, its null terminator, a compression-method byte of 0, and then
    // the zlib stream.
    return chunk("iCCP", std::string("test profile") + '\0' + '\0' + z);
}

// One reduction to check. `make` builds the input file's bytes, and depth and colourType are what
// the output IHDR must hold.
struct ReductionCase {
    const char* name;
    std::function<std::string()> make;
    int depth, colourType;                                  // of the result
    std::function<void(const std::string& result)> check;  // more to check, or empty
};

TEST(PngOptimiserTest, ReductionsAreExactAndTheSmallestFormatWins) {
    // x and y both run from 0 to 31, so red and green alone make all 1024 pixels distinct. That is
    // too many for a palette, so these images stay truecolour.
    auto wide = [](int x, int y) { return rgb8(x * 8, y * 8, (x + y) * 4); };  // 1024 colours
    // Three colours laid out in diagonal stripes by (x + y) % 3.
    auto three = [](int x, int y) {
        const std::string colours[] = {rgb8(10, 20, 30), rgb8(200, 100, 50), rgb8(0, 255, 0)};
        return colours[(x + y) % 3];
    };
    const std::vector<ReductionCase> cases = {
        {"16-bit samples with equal bytes become 8-bit", [&] {
             return png(ihdr(32, 32, 16, 2), {storedIdat(rows(32, 32, [&](int x, int y) {
                            std::string p = wide(x, y), out;
                            for (char c : p) out += std::string(2, c);
                            return out;
                        }))});
         }, 8, 2, {}},
        {"16-bit samples with other bytes stay 16-bit", [&] {
             return png(ihdr(32, 32, 16, 2), {storedIdat(rows(32, 32, [&](int x, int y) {
                            // For x = 1 the red sample is 1007 = 0x03EF, and blue is 513 = 0x0201.
                            // The bytes of each sample differ, so no exact 8-bit form exists.
                            return be16(std::uint16_t(x * 1000 + 7)) + be16(std::uint16_t(y * 999 + 1)) + be16(513);
                        }))});
         }, 16, 2, {}},
        {"an opaque alpha channel is dropped", [&] {
             // Every alpha sample is 0xff, so colour type 6 can become type 2.
             return png(ihdr(32, 32, 8, 6), {storedIdat(rows(32, 32, [&](int x, int y) { return wide(x, y) + "\xff"; }))});
         }, 8, 2, {}},
        {"an alpha channel with sBIT stays", [&] {
             // The same opaque image, but an sBIT entry for alpha keeps the alpha channel. The
             // sBIT bytes must survive unchanged.
             return png(ihdr(32, 32, 8, 6), {chunk("sBIT", "\x08\x08\x08\x08"),
                                             storedIdat(rows(32, 32, [&](int x, int y) { return wide(x, y) + "\xff"; }))});
         }, 8, 6, [](const std::string& out) { EXPECT_EQ(chunkData(out, "sBIT"), "\x08\x08\x08\x08"); }},
        {"grey colour becomes grey", [&] {
             // v runs from 0 to 255 across the 16 x 16 pixels, giving 256 distinct greys with R =
             // G = B. The expected result is 8-bit grey, not a palette.
             return png(ihdr(16, 16, 8, 2),
                        {storedIdat(rows(16, 16, [](int x, int y) { int v = y * 16 + x; return rgb8(v, v, v); }))});
         }, 8, 0, {}},
        {"two greys take one bit", [&] {
             // Only the values 0 and 255 occur, so 1-bit grey is enough.
             return png(ihdr(40, 8, 8, 0),
                        {storedIdat(rows(40, 8, [](int x, int y) { return std::string(1, (x + y) % 2 ? '\xff' : '\0'); }))});
         }, 1, 0, {}},
        {"200 colours become a palette with the translucent ones first", [&] {
             // i cycles through 200 values over the 4000 pixels, and each i is a distinct colour.
             // Only i = 0, 20, ..., 180 are translucent, which makes ten colours. With those
             // placed first, tRNS needs 10 bytes and PLTE 200 x 3 = 600.
             return png(ihdr(100, 40, 8, 6), {storedIdat(rows(100, 40, [](int x, int y) {
                            const int i = (y * 100 + x) % 200;
                            return rgba8(i, 255 - i, (i * 3) % 256, i % 20 == 0 ? i / 2 : 255);
                        }))});
         }, 8, 3, [](const std::string& out) {
             EXPECT_EQ(chunkData(out, "PLTE").size(), 600u);
             EXPECT_EQ(chunkData(out, "tRNS").size(), 10u);  // the ten translucent colours
         }},
        {"exactly 256 colours become a palette", [&] {
             // Each of the 256 columns has its own colour, so the palette is full at 768 bytes.
             return png(ihdr(256, 2, 8, 2),
                        {storedIdat(rows(256, 2, [](int x, int) { return rgb8(x, 255 - x, (x * 7) % 256); }))});
         }, 8, 3, [](const std::string& out) { EXPECT_EQ(chunkData(out, "PLTE").size(), 768u); }},
        {"257 colours stay truecolour", [&] {
             // Column 256 adds black, which no other column has, since x and 255 - x cannot both
             // be 0. That makes 257 colours, one more than a palette holds.
             return png(ihdr(257, 2, 8, 2), {storedIdat(rows(257, 2, [](int x, int) {
                            return x == 256 ? rgb8(0, 0, 0) : rgb8(x, 255 - x, (x * 7) % 256);
                        }))});
         }, 8, 2, {}},
        {"a palette loses unused and repeated entries", [&] {
             // Pixels use indices 0, 5 and 9. Entries 0 and 5 are both black, so only two colours
             // remain: a 1-bit palette of 6 bytes.
             std::string plte;
             for (int i = 0; i < 256; ++i) plte += rgb8(i, i / 2, 0);
             plte.replace(5 * 3, 3, rgb8(0, 0, 0));  // entry 5 repeats entry 0
             return png(ihdr(64, 16, 8, 3), {chunk("PLTE", plte), storedIdat(rows(64, 16, [](int x, int y) {
                                                  const char index[] = {0, 5, 9};
                                                  return std::string(1, index[(x + y) % 3]);
                                              }))});
         }, 1, 3, [](const std::string& out) { EXPECT_EQ(chunkData(out, "PLTE").size(), 6u); }},
        {"a transparent key colour stays a key", [&] {
             // The key (8, 8, 8) is the pixel at (1, 1). The image keeps its 1024 colours, so it
             // stays truecolour and the key stays as it is.
             return png(ihdr(32, 32, 8, 2), {chunk("tRNS", be16(8) + be16(8) + be16(8)),
                                             storedIdat(rows(32, 32, wide))});
         }, 8, 2, [](const std::string& out) { EXPECT_EQ(chunkData(out, "tRNS"), be16(8) + be16(8) + be16(8)); }},
        {"bKGD follows 16 to 8 bits", [&] {
             // The background samples also have equal bytes, so they shrink with the image: 0x4242
             // becomes 0x42.
             return png(ihdr(32, 32, 16, 2), {chunk("bKGD", be16(0x4242) + be16(0x4343) + be16(0x4444)),
                                              storedIdat(rows(32, 32, [&](int x, int y) {
                                                  std::string p = wide(x, y), out;
                                                  for (char c : p) out += std::string(2, c);
                                                  return out;
                                              }))});
         }, 8, 2, [](const std::string& out) { EXPECT_EQ(chunkData(out, "bKGD"), be16(0x42) + be16(0x43) + be16(0x44)); }},
        {"grey under an iCCP profile stays colour", [&] {
             // Each sample 0x07D3-style value has unequal bytes and R = G = B. With an iCCP
             // profile the result must stay 16-bit colour type 2 and still be smaller.
             return png(ihdr(32, 32, 16, 2), {iccp(), storedIdat(rows(32, 32, [](int x, int y) {
                                                  const std::string v = be16(std::uint16_t(x * 2000 + y + 3));
                                                  return v + v + v;
                                              }))});
         }, 16, 2, {}},
        {"the same grey without a profile becomes grey", [&] {
             // Without the profile, the same pixels must become 16-bit grey.
             return png(ihdr(32, 32, 16, 2), {storedIdat(rows(32, 32, [](int x, int y) {
                            const std::string v = be16(std::uint16_t(x * 2000 + y + 3));
                            return v + v + v;
                        }))});
         }, 16, 0, {}},
        {"a key colour before gAMA becomes a translucent entry after the new PLTE", [&] {
             // The key matches one of the three colours. Expected: a 2-bit palette, PLTE and tRNS
             // placed after gAMA, the keyed colour as entry 0, and a one-byte tRNS giving that
             // entry alpha 0.
             return png(ihdr(100, 40, 8, 2), {chunk("tRNS", be16(200) + be16(100) + be16(50)), chunk("gAMA", be32(45455)),
                                              storedIdat(rows(100, 40, three))});
         }, 2, 3, [](const std::string& out) {
             EXPECT_EQ(chunkTypes(out), (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "tRNS", "IDAT", "IEND"}));
             EXPECT_EQ(chunkData(out, "PLTE").substr(0, 3), rgb8(200, 100, 50));
             EXPECT_EQ(chunkData(out, "tRNS"), std::string(1, '\0'));
         }},
        {"bKGD names its colour's palette entry", [&] {
             // (0, 255, 0) is one of the three pixel colours, so bKGD must turn into a one-byte
             // index whose PLTE entry is that colour.
             return png(ihdr(100, 40, 8, 2), {chunk("bKGD", be16(0) + be16(255) + be16(0)), storedIdat(rows(100, 40, three))});
         }, 2, 3, [](const std::string& out) {
             const std::string index = chunkData(out, "bKGD");
             ASSERT_EQ(index.size(), 1u);
             EXPECT_EQ(chunkData(out, "PLTE").substr(std::size_t(static_cast<unsigned char>(index[0])) * 3, 3), rgb8(0, 255, 0));
         }},
        {"a bKGD colour that no pixel has keeps truecolour", [&] {
             // (1, 2, 3) is in no pixel, so a palette would have no entry for it. The image stays
             // 8-bit truecolour with bKGD unchanged.
             return png(ihdr(100, 40, 8, 2), {chunk("bKGD", be16(1) + be16(2) + be16(3)), storedIdat(rows(100, 40, three))});
         }, 8, 2, [](const std::string& out) { EXPECT_EQ(chunkData(out, "bKGD"), be16(1) + be16(2) + be16(3)); }},
        {"sBIT carries over to a palette", [&] {
             // Black and white alternate, yet the expected result is a 1-bit palette rather than
             // grey, and sBIT keeps its three bytes.
             return png(ihdr(64, 16, 8, 2), {chunk("sBIT", "\x05\x05\x05"), storedIdat(rows(64, 16, [](int x, int y) {
                                                 const int v = (x + y) % 2 ? 255 : 0;
                                                 return rgb8(v, v, v);
                                             }))});
         }, 1, 3, [](const std::string& out) { EXPECT_EQ(chunkData(out, "sBIT"), "\x05\x05\x05"); }},
        {"a palette of greys becomes grey", [&] {
             // For x from 0 to 63 and y from 0 to 31, (x * 4 + y) reaches 0 to 283, so every one
             // of the 256 grey entries is used. The image becomes 8-bit grey and PLTE is dropped.
             std::string plte;
             for (int i = 0; i < 256; ++i) plte += rgb8(i, i, i);
             return png(ihdr(64, 32, 8, 3), {chunk("PLTE", plte), storedIdat(rows(64, 32, [](int x, int y) {
                                                  return std::string(1, char((x * 4 + y) % 256));
                                              }))});
         }, 8, 0, [](const std::string& out) { EXPECT_TRUE(chunkData(out, "PLTE").empty()); }},
        {"an interlaced image stays interlaced", [&] {
             // 4 reds x 4 greens x 2 alphas gives at most 32 colours. Interlace method 1 must stay
             // set, at byte 12 of the IHDR data, after width, height, depth, colour type,
             // compression and filter.
             auto full = rows(19, 13, [](int x, int y) { return rgba8(x % 4 * 60, y % 4 * 60, 7, (x + y) % 3 ? 255 : 40); });
             return png(ihdr(19, 13, 8, 6, 1), {storedIdat(adam7(full, 19, 4))});
         }, 8, 3, [](const std::string& out) { EXPECT_EQ(chunkData(out, "IHDR")[12], '\x01'); }},
    };
    // Each case gets its own scratch folder, and the trace names the case in any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const fs::path file = fs::path(folder.path()) / "image.png";
        const std::string input = c.make();
        writeBytes(file, input);
        // Qt's decoding of the input is the reference that the output must match pixel for pixel.
        const QImage before = rgba64(file);
        ASSERT_FALSE(before.isNull());

        const Result result = optimiseWith(file);
        // The reason is printed when the outcome is wrong.
        EXPECT_EQ(result.outcome, Outcome::smaller) << result.reason;
        const std::string output = readBytes(file);
        EXPECT_LT(output.size(), input.size());
        // The reported sizes must equal the real byte counts before and after.
        EXPECT_EQ(result.sizeBefore, input.size());
        EXPECT_EQ(result.sizeAfter, output.size());
        EXPECT_EQ(depthAndColourType(output), std::make_pair(c.depth, c.colourType));
        EXPECT_EQ(rgba64(file), before);
        std::string report;
        EXPECT_TRUE(pngcheckClean(file, &report)) << report;
        if (c.check) c.check(output);
    }
}

TEST(PngOptimiserTest, QtDrawnImagesShrinkWithTheirPixelsKept) {
    struct Drawn {
        const char* name;
        QImage::Format format;
        bool antialiased;
    };
    for (const Drawn& d : {Drawn{"gradient RGBA", QImage::Format_ARGB32, true},
                           Drawn{"flat RGB shapes", QImage::Format_RGB32, false},
                           Drawn{"64-bit RGBA", QImage::Format_RGBA64, true}}) {
        SCOPED_TRACE(d.name);
        ScratchFolder folder;
        const fs::path file = fs::path(folder.path()) / "drawn.png";
        // All three formats get the same drawing: a rectangle and a yellow ellipse on a
        // transparent fill.
        QImage image(120, 80, d.format);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, d.antialiased);
        QLinearGradient gradient(0, 0, 120, 80);
        gradient.setColorAt(0, QColor(10, 120, 200, 255));
        gradient.setColorAt(1, QColor(250, 30, 60, 128));
        // Antialiased images get the translucent gradient, which makes many colours; the other
        // image gets flat dark green.
        painter.fillRect(10, 10, 100, 30, d.antialiased ? QBrush(gradient) : QBrush(Qt::darkGreen));
        painter.setBrush(Qt::yellow);
        painter.drawEllipse(QRect(30, 35, 50, 40));
        painter.end();
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG", 100));
        const QImage before = rgba64(file);
        // Qt's own file size is the baseline the optimiser must beat.
        const auto size = fs::file_size(file);

        const Result result = optimiseWith(file);
        EXPECT_EQ(result.outcome, Outcome::smaller) << result.reason;
        EXPECT_LT(fs::file_size(file), size);
        EXPECT_EQ(rgba64(file), before);
        EXPECT_TRUE(pngcheckClean(file));

        // A second run finds nothing to gain and leaves the file as it is.
        const std::string once = readBytes(file);
        // Running again on the optimised file must report unchanged, and the bytes must stay
        // identical.
        EXPECT_EQ(optimiseWith(file).outcome, Outcome::unchanged);
        EXPECT_EQ(readBytes(file), once);
    }
}

TEST(PngOptimiserTest, OtherChunksStayInPlaceAndANewPaletteFollowsThoseThatPrecedeIt) {
    ScratchFolder folder;
    const fs::path file = fs::path(folder.path()) / "chunks.png";
    const std::string gama = chunk("gAMA", be32(45455));
    const std::string profile = iccp();
    const std::string text = chunk("tEXt", std::string("Title") + '\0' + "A test");
    const std::string phys = chunk("pHYs", be32(2835) + be32(2835) + "\x01");
    const std::string privateChunk = chunk("prVt", "kept as it is");
    const std::string itxt = chunk("iTXt", std::string("Comment") + '\0' + '\0' + '\0' + "en" + '\0' + '\0' + "Grüße");
    const std::string time = chunk("tIME", be16(2024) + std::string{3, 4, 5, 6, 7});
    // Columns 0 to 2 are translucent and colours repeat every 10 pixels, so the image can become a
    // palette with tRNS.
    const std::string input =
        png(ihdr(30, 30, 8, 6), {gama, profile, text, phys, privateChunk,
                                 storedIdat(rows(30, 30, [](int x, int y) {
                                     return rgba8((x % 10) * 20, (y % 10) * 20, 99, x < 3 ? 100 : 255);
                                 })),
                                 itxt, time});
    writeBytes(file, input);
    const QImage before = rgba64(file);

    ASSERT_EQ(optimiseWith(file).outcome, Outcome::smaller);
    const std::string output = readBytes(file);
    // PLTE and tRNS land directly after gAMA and iCCP, which must precede a palette, and before
    // the chunks that came next in the input. Everything else keeps its order on each side of
    // IDAT.
    EXPECT_EQ(chunkTypes(output), (std::vector<std::string>{"IHDR", "gAMA", "iCCP", "PLTE", "tRNS", "tEXt", "pHYs",
                                                             "prVt", "IDAT", "iTXt", "tIME", "IEND"}));
    // Each chunk is searched for whole (length, type, data and CRC). On failure, the message names
    // its type, which sits at offset 4 after the length.
    for (const std::string& kept : {gama, profile, text, phys, privateChunk, itxt, time})
        EXPECT_NE(output.find(kept), std::string::npos) << kept.substr(4, 4) << " is not byte for byte the same";
    EXPECT_EQ(rgba64(file), before);
    std::string report;
    EXPECT_TRUE(pngcheckClean(file, &report)) << report;
}

TEST(PngOptimiserTest, FilesItCannotTreatExactlyAreLeftAloneOrFailUntouched) {
    const std::string image = png(ihdr(32, 32, 8, 6), {storedIdat(rows(32, 32, [](int x, int y) {
                                                           return rgba8(x, y, 0, 255);
                                                       }))});
    // chunksOf(image)[1] is the chunk after IHDR, here the image data, rebuilt as a plain IDAT for
    // the cases below.
    const std::string idat = chunk("IDAT", chunksOf(image)[1].data);
    std::string badCrc = png(ihdr(32, 32, 8, 6), {chunk("tEXt", std::string("a") + '\0' + "b"),
                                                  storedIdat(rows(32, 32, [](int x, int y) { return rgba8(x, y, 0, 255); }))});
    // 8 + 25 skips the signature and the whole IHDR chunk (length, type, 13 data bytes and CRC).
    // The flipped bit leaves the tEXt chunk failing its CRC check.
    badCrc[8 + 25 + 8 + 3] ^= 1;  // the tEXt chunk's data
    std::string huge;
    {
        // 8200 x 8200 one-bit grey: a real image of 67 million pixels in a few kilobytes.
        std::string raw(std::size_t(8200) * (1 + 1025), '\0');
        // 8200 bits is 1025 bytes, plus a filter byte per row. All zeros compress to almost
        // nothing, while 8200 x 8200 is 67,240,000 pixels.
        uLongf size = compressBound(uLong(raw.size()));
        std::string z(size, '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
        z.resize(size);
        huge = png(ihdr(8200, 8200, 1, 0), {chunk("IDAT", z)});
    }
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
    };
    // leftAlone covers files that are valid but outside what the optimiser treats. failed covers
    // input it cannot read.
    const std::vector<Case> cases = {
        {"an animated PNG", png(ihdr(32, 32, 8, 6), {chunk("acTL", be32(1) + be32(0)), idat}), Outcome::leftAlone},
        {"bytes after IEND", image + "trailing", Outcome::leftAlone},
        {"a CRC error", badCrc, Outcome::leftAlone},
        {"an unknown critical chunk", png(ihdr(32, 32, 8, 6), {chunk("ABCD", "x"), idat}), Outcome::leftAlone},
        {"an unknown unsafe-to-copy chunk",
         png(ihdr(32, 32, 8, 6), {chunk("prVD", "x"), idat}), Outcome::leftAlone},
        {"more than 64 million pixels", huge, Outcome::leftAlone},
        {"not a PNG", "not a png at all", Outcome::failed},
        {"a truncated PNG", image.substr(0, image.size() / 2), Outcome::failed},
        {"damaged image data", png(ihdr(32, 32, 8, 6), {chunk("IDAT", "\x78\x9c garbage")}), Outcome::failed},
    };
    // In every case the reason must be non-empty and the file byte-identical. The folder must hold
    // only the image, so no temporary file remains.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const fs::path file = fs::path(folder.path()) / "image.png";
        writeBytes(file, c.bytes);
        const Result result = optimiseWith(file);
        EXPECT_EQ(result.outcome, c.outcome) << result.reason;
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(readBytes(file), c.bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
}

TEST(PngOptimiserTest, WritesInPlaceKeepingTheModeAndThroughASymlink) {
    ScratchFolder folder;
    const fs::path target = fs::path(folder.path()) / "real.png";
    const fs::path link = fs::path(folder.path()) / "link.png";
    const std::string input = png(ihdr(32, 32, 8, 6), {storedIdat(rows(32, 32, [](int x, int y) {
                                                           return rgba8(x * 8, y * 8, 1, 255);
                                                       }))});
    writeBytes(target, input);
    // Mode 0640 is set so the rewrite can be checked for keeping it.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The link target is relative, so it resolves inside the link's own folder.
    fs::create_symlink("real.png", link);

    ASSERT_EQ(optimiseWith(link).outcome, Outcome::smaller);
    // The write goes through to the target; the link must not be replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_LT(fs::file_size(target), input.size());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing else is left in the folder (no temporary file).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

TEST(PngOptimiserTest, ANewerSaveDuringTheTrialsWinsAndCancellingWritesNothing) {
    ScratchFolder folder;
    const fs::path file = fs::path(folder.path()) / "busy.png";
    const std::string input = png(ihdr(32, 32, 8, 6), {storedIdat(rows(32, 32, [](int x, int y) {
                                                           return rgba8(x * 8, y * 8, 1, 255);
                                                       }))});
    // Same content, but it arrives below as a different file through rename. That means only a
    // change of file identity, not of bytes, can reveal it.
    const std::string newer = input + "";  // the same bytes, saved again as a new file
    writeBytes(file, input);
    std::vector<int> steps;
    png::Callbacks callbacks;
    // Eight progress steps are expected. At the last one another save replaces the file by rename,
    // during the optimiser's work but before its write.
    callbacks.progress = [&](int step, int total) {
        steps.push_back(step);
        EXPECT_EQ(total, 8);
        if (step == 8) {
            const fs::path other = fs::path(folder.path()) / "saved.png";
            writeBytes(other, newer);
            fs::rename(other, file);
        }
    };
    const Result result = optimiseWith(file, callbacks);
    // The newer save wins: nothing is written, changedSinceRead is set, and the file holds the
    // newer bytes.
    EXPECT_EQ(result.outcome, Outcome::unchanged);
    EXPECT_TRUE(result.changedSinceRead);
    EXPECT_EQ(readBytes(file), newer);
    // Every step is reported once, in order.
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    png::Callbacks cancelling;
    // A cancel callback that always answers yes must give failed and leave the file untouched.
    cancelling.cancelled = [] { return true; };
    EXPECT_EQ(optimiseWith(file, cancelling).outcome, Outcome::failed);
    EXPECT_EQ(readBytes(file), newer);
}

// The replace of an optimised image holds at the moment it is made: a link swapped in at the
// image's name (out of the folder) or another save since it was read leaves everything as it is.
TEST(PngOptimiserTest, AnImageIsReplacedOnlyWhileItIsTheFileThatWasRead) {
    ScratchFolder folder;
    const fs::path images = fs::path(folder.path()) / "images";
    fs::create_directories(images);
    const fs::path file = images / "image.png";
    const fs::path outside = fs::path(folder.path()) / "outside.png";
    // Each case alters the file after its identity is taken and gives the expected Replaced value
    // and the content image.png must then show.
    struct Case {
        const char* what;
        std::function<void()> change;  // after the read
        Replaced expected;
        const char* left;  // what image.png then reads as
    } cases[] = {
        {"unchanged", [] {}, Replaced::written, "smaller"},
        {"swapped for a link out", [&] {
             // The image is replaced by a link pointing out of the images folder, so a write
             // through the name would reach outside.png.
             fs::remove(file);
             fs::create_symlink(outside, file);
         }, Replaced::changed, "outside"},
        {"saved again", [&] { writeBytes(file, "a newer save"); }, Replaced::changed, "a newer save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Any link or file left by the previous case is removed, and the image is written again
        // fresh.
        fs::remove(file);
        writeBytes(file, "the original image");
        writeBytes(outside, "outside");
        // This identity is what replaceIfSame compares against when it writes.
        FileIdentity read;
        ASSERT_TRUE(identityOf(file.string(), read));
        c.change();
        std::string error;
        // "smaller" is written only if image.png is still the file whose identity was read.
        EXPECT_EQ(replaceIfSame(file.string(), read, "smaller", &error), c.expected) << error;
        EXPECT_EQ(readBytes(file), c.left);
        // outside.png must never be written, even when a link to it stands at the image's name.
        EXPECT_EQ(readBytes(outside), "outside");
        // Only image.png may remain in the images folder.
        for (const auto& entry : fs::directory_iterator(images)) EXPECT_EQ(entry.path(), file) << "no temporary left";
    }
}

}  // namespace
}  // namespace vantrel::testing
