/*
 * Rewrites a PNG file losslessly in a smaller form. optimise reads the file, checks the structure
 * and CRC of every chunk and reads the header and format chunks; the image is then decoded to
 * 16-bit RGBA, whose statistics pick the smallest exact colour type, depth or palette. The pixels
 * are packed in that format, split into Adam7 passes when interlaced, filtered and deflated in
 * eight trials. The smallest stream is put back among the file's other chunks, decoded again and
 * compared with the first decode, and the file is replaced only when the result is smaller and the
 * file's identity has not changed since it was read.
 */
#include "platform/png/PngOptimiser.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Fd.h"
#include "core/Json.h"

namespace vantrel::png {

namespace {

// Bytes that `resize` leaves unset: every buffer here is written whole before it is read (one
// that is filled piecewise is made with an explicit 0), and the decoded images are large.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    // Declared here so that rebinding yields an UnsetAllocator and not the base class's
    // std::allocator.
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() noexcept = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    // Construction without arguments, which resize uses, default-initialises, so a byte keeps
    // whatever the memory held.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    // Construction with arguments, such as a fill value of 0, still writes the value.
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<unsigned char, UnsetAllocator<unsigned char>>;

constexpr unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The pixel limit used when the options give 0.
constexpr std::uint64_t kDefaultMaxPixels = 64'000'000;

// Big-endian readers and writers, the byte order of every PNG field.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }
void put32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v >> 24));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

// ---- The chunk walk ---------------------------------------------------------------------------

struct Chunk {
    std::string type;
    std::size_t offset = 0;  // of the length field
    std::uint32_t length = 0;
    // The data starts after the 4-byte length and the 4-byte type.
    const unsigned char* data(const Bytes& file) const { return file.data() + offset + 8; }
    // Length, type and CRC add 12 bytes: a 13-byte IHDR occupies 25.
    std::size_t total() const { return std::size_t(length) + 12; }
};

// Types accepted whatever their letter case; the walk judges any other type by the case of its
// first and fourth letters.
bool isKnown(std::string_view type) {
    static constexpr std::string_view known[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "bKGD", "sBIT",
                                                 "hIST", "cHRM", "gAMA", "iCCP", "sRGB", "tIME", "pHYs",
                                                 "sPLT", "tEXt", "zTXt", "iTXt", "eXIf"};
    return std::find(std::begin(known), std::end(known), type) != std::end(known);
}
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isUpper(c) || (c >= 'a' && c <= 'z'); }

// Chunks that must come before PLTE.
bool precedesPalette(std::string_view t) {
    return t == "gAMA" || t == "cHRM" || t == "iCCP" || t == "sRGB" || t == "sBIT";
}

struct Walk {
    // Stays Outcome::smaller while the walk passes; any other value, with reason, is what optimise
    // reports.
    Result::Outcome outcome = Result::Outcome::smaller;  // smaller: the walk passed
    std::string reason;
    std::vector<Chunk> chunks;
};

// Checks the signature, then each chunk's bounds, type letters and CRC in file order, stopping at
// the first problem. Damage that makes the file unreadable gives failed; a file this code does not
// rewrite, such as one with bytes after IEND, a CRC mismatch or an acTL chunk, gives leftAlone.
Walk walkChunks(const Bytes& file) {
    Walk walk;
    auto stop = [&walk](Result::Outcome outcome, std::string reason) {
        walk.outcome = outcome;
        walk.reason = std::move(reason);
        return walk;
    };
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return stop(Result::Outcome::failed, "not a PNG file");
    std::size_t at = 8;
    bool ended = false;
    // at always lands on a chunk boundary: it starts after the 8-byte signature and moves by whole
    // chunks.
    while (at < file.size()) {
        if (ended) return stop(Result::Outcome::leftAlone, "bytes after IEND");
        // Fewer than 12 bytes cannot hold a length, a type and a CRC.
        if (file.size() - at < 12) return stop(Result::Outcome::failed, "truncated");
        Chunk c;
        c.offset = at;
        c.length = be32(&file[at]);
        c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        // PNG limits a chunk length to 2^31 - 1.
        if (c.length > 0x7fffffffu) return stop(Result::Outcome::failed, "damaged chunk length");
        if (!std::all_of(c.type.begin(), c.type.end(), isLetter))
            return stop(Result::Outcome::failed, "damaged chunk type");
        // Compared against the remaining size, so a large length cannot overflow the bound.
        if (file.size() - at - 12 < c.length) return stop(Result::Outcome::failed, "truncated");
        // The CRC covers the type and the data, not the length field.
        const unsigned long crc = crc32(crc32(0L, Z_NULL, 0), &file[at + 4], c.length + 4);
        if (crc != be32(&file[at + 8 + c.length]))
            return stop(Result::Outcome::leftAlone, "CRC error in a " + c.type + " chunk");
        if (walk.chunks.empty() && (c.type != "IHDR" || c.length != 13))
            return stop(Result::Outcome::failed, "no IHDR chunk first");
        if (c.type == "acTL") return stop(Result::Outcome::leftAlone, "an animated PNG");
        // An unknown type whose first or fourth letter is upper case stops the walk; any other
        // unknown chunk is kept and later copied through as it is.
        if (!isKnown(c.type)) {
            if (isUpper(c.type[0])) return stop(Result::Outcome::leftAlone, "unknown critical chunk " + c.type);
            if (isUpper(c.type[3])) return stop(Result::Outcome::leftAlone, "unsafe-to-copy chunk " + c.type);
        }
        if (c.type == "IEND") ended = true;
        walk.chunks.push_back(c);
        at += c.total();
    }
    // A file that ends without IEND counts as truncated.
    if (!ended) return stop(Result::Outcome::failed, "truncated: no IEND chunk");
    return walk;
}

// ---- libpng decoding --------------------------------------------------------------------------
// libpng reports errors by longjmp. The functions that call libpng under a setjmp hold nothing
// with a destructor, and nothing is thrown through libpng: vectors are sized by their callers
// between the protected calls.

struct ReadSource {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

// Everything the decoding functions share with libpng's callbacks, owned by the caller so that it
// survives a longjmp; message receives libpng's error text.
struct DecodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadSource source{nullptr, 0, 0};
    char message[256] = {0};
    png_uint_32 width = 0, height = 0;
    std::size_t rowBytes = 0;
    int channels = 0, depth = 0;
};

// libpng's read callback. Comparing with the remaining byte count cannot overflow; a short read
// raises png_error, which longjmps to the active setjmp.
void readFromMemory(png_structp png, png_bytep out, std::size_t count) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    if (count > source->size - source->pos) png_error(png, "unexpected end of data");
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
}

// Copies the error text, cut to the buffer's size, so the caller can report it after the longjmp;
// png_longjmp does not return.
void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Warnings are discarded.
void onPngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms: `canonical` gives 16-bit RGBA, else rows as stored.
// `crcChecked`: every chunk's CRC is known to be right, so the decoder does not check it again.
bool beginDecode(DecodeState* s, bool canonical, bool crcChecked = false) {
    // Any libpng error raised within this function comes back here, returning false.
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_read_fn(s->png, &s->source, readFromMemory);
    if (crcChecked) png_set_crc_action(s->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    // Benign errors become warnings, which are then discarded.
    png_set_benign_errors(s->png, 1);
    // Widths and heights up to 0x7fffffff are accepted by the decoder; optimise checks its own
    // pixel limit before decoding.
    png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
    png_read_info(s->png, s->info);
    // With these transforms every colour type and depth comes out as 8 bytes per pixel: palette
    // and low-depth samples and tRNS expanded, every sample widened to 16 bits, grey copied into
    // RGB, and an alpha of 0xffff added where the image has none.
    if (canonical) {
        png_set_expand(s->png);
        png_set_expand_16(s->png);
        png_set_gray_to_rgb(s->png);
        png_set_add_alpha(s->png, 0xffff, PNG_FILLER_AFTER);
    }
    // libpng combines the Adam7 passes itself, so the rows read are always those of the full
    // image.
    png_set_interlace_handling(s->png);
    // Sizes read after this reflect the transforms.
    png_read_update_info(s->png, s->info);
    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    s->rowBytes = png_get_rowbytes(s->png, s->info);
    s->channels = png_get_channels(s->png, s->info);
    s->depth = png_get_bit_depth(s->png, s->info);
    return true;
}

// Reads every row through the caller's row pointers, then the chunks after the image data.
bool readRows(DecodeState* s, png_bytepp rows) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_image(s->png, rows);
    png_read_end(s->png, nullptr);
    return true;
}

// Reads the rows one by one and compares each with the same row of `expected`; `same` is cleared
// at the first that differs.
bool compareRows(DecodeState* s, const unsigned char* expected, unsigned char* row, bool* same) {
    // Any libpng error during the comparison comes back here, returning false.
    if (setjmp(png_jmpbuf(s->png))) return false;
    for (png_uint_32 y = 0; y < s->height; ++y) {
        // At the first mismatch the rest of the file is not decoded.
        png_read_row(s->png, row, nullptr);
        if (std::memcmp(row, expected + std::size_t(y) * s->rowBytes, s->rowBytes) != 0) {
            *same = false;
            return true;
        }
    }
    png_read_end(s->png, nullptr);
    return true;
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::size_t rowBytes = 0;
    Bytes pixels;  // rows one after another
    std::string error;
};

// Decodes the whole file; on any failure error is set and pixels is empty. The pixel buffer is
// sized here, between the protected calls, so no allocation happens under a setjmp.
Decoded decode(const Bytes& file, bool canonical, bool crcChecked = false) {
    Decoded out;
    DecodeState state;
    state.source = ReadSource{file.data(), file.size(), 0};
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (!state.png) {
        out.error = "libpng cannot start";
        return out;
    }
    state.info = png_create_info_struct(state.png);
    bool ok = state.info && beginDecode(&state, canonical, crcChecked);
    // Callers rely on canonical pixels being 8 bytes each; any other layout is reported as an
    // error.
    if (ok && canonical && (state.channels != 4 || state.depth != 16)) {
        std::snprintf(state.message, sizeof state.message, "not decoded as 16-bit RGBA");
        ok = false;
    }
    std::vector<png_bytep> rows;
    if (ok) {
        out.width = state.width;
        out.height = state.height;
        out.rowBytes = state.rowBytes;
        // One buffer of height × rowBytes bytes, each row pointer set into it.
        out.pixels.resize(state.rowBytes * state.height);
        rows.resize(state.height);
        for (std::size_t y = 0; y < state.height; ++y) rows[y] = out.pixels.data() + y * state.rowBytes;
        ok = readRows(&state, rows.data());
    }
    if (!ok) {
        out.error = state.message[0] ? state.message : "cannot decode";
        out.pixels.clear();
    }
    // Frees libpng's structures on every path that created them; info may be null when its
    // creation failed.
    png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
    return out;
}

// Whether `file` decodes to `canonical`'s pixels; "" when it does, else why not: "differs" or
// the decoder's error. A progressive file is decoded whole; any other is read row by row.
std::string sameCanonical(const Bytes& file, const Decoded& canonical) {
    DecodeState state;
    state.source = ReadSource{file.data(), file.size(), 0};
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onPngError, onPngWarning);
    if (!state.png) return "libpng cannot start";
    state.info = png_create_info_struct(state.png);
    bool ok = state.info && beginDecode(&state, true);
    // An interlaced file's rows are final only after the last pass, so it cannot be compared row
    // by row.
    const bool interlaced = ok && png_get_interlace_type(state.png, state.info) != PNG_INTERLACE_NONE;
    // A different layout or size already counts as a difference, and no rows are read then.
    bool same = ok && state.channels == 4 && state.depth == 16 && state.width == canonical.width &&
                state.height == canonical.height && state.rowBytes == canonical.rowBytes;
    if (ok && same && !interlaced) {
        Bytes row(state.rowBytes);
        ok = compareRows(&state, canonical.pixels.data(), row.data(), &same);
    }
    std::string error = ok ? "" : (state.message[0] ? state.message : "cannot decode");
    png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
    if (!error.empty()) return error;
    if (interlaced && same) {
        // The interlaced file is decoded again whole and compared as one buffer.
        const Decoded check = decode(file, true);
        if (!check.error.empty()) return check.error;
        same = check.pixels == canonical.pixels;
    }
    return same ? "" : "differs";
}

// ---- Formats ----------------------------------------------------------------------------------

struct Header {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
};

// Samples per pixel of each PNG colour type; 0 for a type PNG does not define.
int channelsOf(int colourType) {
    switch (colourType) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}
bool isGreyType(int ct) { return ct == 0 || ct == 4; }
bool hasAlphaChannel(int ct) { return ct == 4 || ct == 6; }

// The factor from a sample of `depth` bits to 16 bits (1-bit 1 is 65535, 8-bit 255 is 65535).
std::uint32_t scaleOf(int depth) { return 65535u / ((1u << depth) - 1u); }
// A 16-bit value is exact at depth bits when it is a multiple of the scale: 21845 fits 2 bits but
// not 1, and 0x8080 (128 × 257) fits 8 bits but not 4, since 32896 is no multiple of 4369.
bool fits(std::uint16_t v16, int depth) { return v16 % scaleOf(depth) == 0; }

using Rgba = std::array<std::uint16_t, 4>;
// Red in the top 16 bits down to alpha in the lowest, the same order in which packedAt reads a
// pixel.
std::uint64_t packRgba(const Rgba& c) {
    return (std::uint64_t(c[0]) << 48) | (std::uint64_t(c[1]) << 32) | (std::uint64_t(c[2]) << 16) | c[3];
}
// A canonical pixel (16-bit RGBA, big-endian) as `packRgba` packs it.
std::uint64_t packedAt(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}
Rgba unpacked(std::uint64_t v) {
    return Rgba{std::uint16_t(v >> 48), std::uint16_t(v >> 32), std::uint16_t(v >> 16), std::uint16_t(v)};
}

// Up to 256 packed colours and their indexes, in a flat open-addressed table (no allocation, no
// hashing per pixel beyond one multiply), with the last colour looked up kept aside for runs.
class ColourTable {
public:
    static constexpr int kCapacity = 256;
    // The index of `key`, or -1.
    int find(std::uint64_t key) {
        // A repeated colour, as in a run of equal pixels, skips the probe.
        if (hasLast_ && key == lastKey_) return lastIndex_;
        // Linear probing; with at most 256 of 1024 slots used an empty slot is always reached, so
        // the loop ends.
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (!used_[slot]) return -1;
            if (keys_[slot] == key) return remember(key, indexes_[slot]);
        }
    }
    // Adds `key` with the next index; false when the table is full. `key` must be new.
    bool add(std::uint64_t key) {
        // A 257th colour is refused; look then gives up on a palette.
        if (size_ == kCapacity) return false;
        std::size_t slot = slotOf(key);
        while (used_[slot]) slot = (slot + 1) & (kSlots - 1);
        used_[slot] = true;
        keys_[slot] = key;
        // Indexes follow insertion order, from 0 to 255.
        indexes_[slot] = static_cast<std::uint16_t>(size_);
        remember(key, size_++);
        return true;
    }
    int size() const { return size_; }

private:
    static constexpr std::size_t kSlots = 1024;  // at most a quarter full
    // A multiplicative hash: the top 10 bits of the 64-bit product pick one of the 1024 slots.
    static std::size_t slotOf(std::uint64_t key) { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 54); }
    // Keeps the last key found or added for the fast path in find.
    int remember(std::uint64_t key, int index) {
        hasLast_ = true;
        lastKey_ = key;
        lastIndex_ = index;
        return index;
    }
    std::array<std::uint64_t, kSlots> keys_{};
    std::array<std::uint16_t, kSlots> indexes_{};
    std::array<bool, kSlots> used_{};
    int size_ = 0;
    bool hasLast_ = false;
    std::uint64_t lastKey_ = 0;
    int lastIndex_ = 0;
};

// The significant bits of sBIT, per channel (0: no entry).
struct Significant {
    int r = 0, g = 0, b = 0, a = 0;
    // The largest count of any channel, checked against a smaller depth so that it still holds
    // what sBIT declares.
    int max() const { return std::max({r, g, b, a}); }
};

// What the original holds besides its pixels, as read from its chunks.
struct Original {
    Header header;
    bool frozen = false;                    // its format must stay as it is
    std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE (a suggested one for truecolour)
    bool hasPalette = false;
    std::size_t paletteTrnsLength = 0;      // tRNS entries of a palette image
    std::optional<Rgba> key;                // the tRNS colour of grey or truecolour, 16-bit scale
    std::optional<Rgba> background;         // bKGD as a 16-bit colour
    std::optional<Significant> significant;
    bool hasHistogram = false;
    bool hasProfile = false;                // iCCP
};

// A target colour type and depth; equal to the file's type and depth with an empty palette, it
// means the format is kept.
struct Format {
    int colourType = 0;
    int depth = 0;
    std::vector<Rgba> palette;  // a new palette for colour type 3 (empty: the original is kept)
    bool operator==(const Format& o) const {
        return colourType == o.colourType && depth == o.depth && palette == o.palette;
    }
};

// Reads IHDR, which the walk put first, and the format chunks. An invalid IHDR or a palette image
// without PLTE returns nothing with reason set; other oddities only set frozen, so the file is
// still recompressed but its format stays.
std::optional<Original> readOriginal(const Bytes& file, const std::vector<Chunk>& chunks, std::string& reason) {
    Original o;
    // IHDR's 13 bytes: width, height, bit depth, colour type, compression, filter and interlace
    // method.
    const unsigned char* h = chunks[0].data(file);
    o.header.width = be32(h);
    o.header.height = be32(h + 4);
    o.header.depth = h[8];
    o.header.colourType = h[9];
    o.header.interlace = h[12];
    const int ct = o.header.colourType, depth = o.header.depth;
    // The pairs of colour type and depth that PNG allows.
    const bool validDepth = (ct == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                            (ct == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                            ((ct == 2 || ct == 4 || ct == 6) && (depth == 8 || depth == 16));
    // Compression and filter method must be 0 and interlace 0 or 1; zero or oversized dimensions
    // are refused.
    if (!validDepth || h[10] != 0 || h[11] != 0 || h[12] > 1 || o.header.width == 0 || o.header.height == 0 ||
        o.header.width > 0x7fffffffu || o.header.height > 0x7fffffffu) {
        reason = "invalid IHDR";
        return std::nullopt;
    }
    std::unordered_map<std::string, int> seen;
    const unsigned char* trns = nullptr;
    std::uint32_t trnsLength = 0;
    const unsigned char* bkgd = nullptr;
    std::uint32_t bkgdLength = 0;
    for (const auto& c : chunks) {
        // Counts each type; only the first chunk of each format type is read.
        const int count = ++seen[c.type];
        const unsigned char* d = c.data(file);
        if (c.type == "PLTE" || c.type == "tRNS" || c.type == "bKGD" || c.type == "sBIT" || c.type == "hIST" ||
            c.type == "IHDR") {
            // A repeated format chunk freezes the format.
            if (count > 1) o.frozen = true;
        }
        if (c.type == "PLTE" && count == 1) {
            // A palette must hold 1 to 256 whole RGB entries.
            if (c.length % 3 != 0 || c.length == 0 || c.length > 768) {
                o.frozen = true;
                continue;
            }
            o.hasPalette = true;
            for (std::uint32_t i = 0; i < c.length; i += 3) o.palette.push_back({d[i], d[i + 1], d[i + 2]});
        } else if (c.type == "tRNS" && count == 1) {
            trns = d;
            trnsLength = c.length;
        } else if (c.type == "bKGD" && count == 1) {
            bkgd = d;
            bkgdLength = c.length;
        } else if (c.type == "sBIT" && count == 1) {
            Significant s;
            // The sBIT length for each colour type, indexed by type: grey 1, RGB 3, palette 3,
            // grey with alpha 2, RGBA 4; types 1 and 5 were already refused with IHDR.
            const std::uint32_t need[] = {1, 0, 3, 3, 2, 0, 4};
            if (c.length != need[ct]) {
                o.frozen = true;
                continue;
            }
            // Grey copies its one count into r, g and b; palette and RGB images have no alpha
            // count.
            if (ct == 0) s.r = s.g = s.b = d[0];
            else if (ct == 4) s.r = s.g = s.b = d[0], s.a = d[1];
            else s.r = d[0], s.g = d[1], s.b = d[2], s.a = ct == 6 ? d[3] : 0;
            o.significant = s;
        } else if (c.type == "hIST") {
            o.hasHistogram = true;
        } else if (c.type == "iCCP") {
            o.hasProfile = true;
        }
    }
    if (ct == 3 && !o.hasPalette) {
        reason = "a palette image without PLTE";
        return std::nullopt;
    }
    // A grey image that carries PLTE keeps its format.
    if ((ct == 0 || ct == 4) && o.hasPalette) o.frozen = true;
    // maxSample bounds the raw grey and truecolour values of tRNS and bKGD; scale lifts them to 16
    // bits, so grey 5 at depth 4 becomes 5 × 4369 = 21845.
    const std::uint32_t maxSample = (1u << depth) - 1u;
    const std::uint32_t scale = ct == 3 ? 257 : scaleOf(depth);
    if (trns) {
        if (ct == 0 && trnsLength == 2 && be16(trns) <= maxSample) {
            const auto g = std::uint16_t(be16(trns) * scale);
            // Only the colour channels of a key are ever compared.
            o.key = Rgba{g, g, g, 0};
        } else if (ct == 2 && trnsLength == 6 && be16(trns) <= maxSample && be16(trns + 2) <= maxSample &&
                   be16(trns + 4) <= maxSample) {
            o.key = Rgba{std::uint16_t(be16(trns) * scale), std::uint16_t(be16(trns + 2) * scale),
                         std::uint16_t(be16(trns + 4) * scale), 0};
        } else if (ct == 3 && trnsLength <= o.palette.size()) {
            o.paletteTrnsLength = trnsLength;
        } else {
            // Any other tRNS, such as one in an image with an alpha channel, freezes the format.
            o.frozen = true;
        }
    }
    if (bkgd) {
        if ((ct == 0 || ct == 4) && bkgdLength == 2 && be16(bkgd) <= maxSample) {
            const auto g = std::uint16_t(be16(bkgd) * scale);
            o.background = Rgba{g, g, g, 65535};
        } else if ((ct == 2 || ct == 6) && bkgdLength == 6 && be16(bkgd) <= maxSample &&
                   be16(bkgd + 2) <= maxSample && be16(bkgd + 4) <= maxSample) {
            o.background = Rgba{std::uint16_t(be16(bkgd) * scale), std::uint16_t(be16(bkgd + 2) * scale),
                                std::uint16_t(be16(bkgd + 4) * scale), 65535};
        } else if (ct == 3 && bkgdLength == 1 && bkgd[0] < o.palette.size()) {
            const auto& p = o.palette[bkgd[0]];
            o.background = Rgba{std::uint16_t(p[0] * 257), std::uint16_t(p[1] * 257), std::uint16_t(p[2] * 257), 65535};
        } else {
            o.frozen = true;
        }
    }
    // A palette image keeps its palette when a histogram describes it.
    if (ct == 3 && o.hasHistogram) o.frozen = true;
    return o;
}

// What the pixels allow, from one look at the canonical image.
struct Stats {
    bool all8 = true;    // every sample has equal bytes
    bool opaque = true;  // every alpha is 65535
    bool grey = true;    // R = G = B everywhere
    int greyDepth = 1;   // the fewest bits that hold every grey value exactly (when grey)
    std::vector<Rgba> colours;  // in order of first appearance, while there are at most 256
    bool fewColours = true;
};

// One pass over the canonical pixels, 8 bytes each. greyDepth only rises, doubling through 1, 2,
// 4, 8 and 16 until every grey value seen so far fits.
Stats look(const Bytes& canonical) {
    Stats s;
    ColourTable seen;
    const std::size_t pixels = canonical.size() / 8;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = &canonical[i * 8];
        const std::uint64_t packed = packedAt(p);
        if (s.all8 && (p[0] != p[1] || p[2] != p[3] || p[4] != p[5] || p[6] != p[7])) s.all8 = false;
        // The low 16 bits of the packed value are alpha.
        if (std::uint16_t(packed) != 65535) s.opaque = false;
        if (s.grey) {
            const std::uint16_t r = be16(p);
            if (r != be16(p + 2) || r != be16(p + 4)) s.grey = false;
            else
                while (s.greyDepth < 16 && !fits(r, s.greyDepth)) s.greyDepth *= 2;
        }
        // Once a 257th colour appears, counting stops for the rest of the image and the list is
        // discarded.
        if (s.fewColours && seen.find(packed) < 0) {
            if (seen.add(packed)) s.colours.push_back(unpacked(packed));
            else s.fewColours = false;
        }
    }
    if (!s.fewColours) s.colours.clear();
    return s;
}

// Alpha is tested only when the format keeps an alpha channel.
bool colourFits(const Rgba& c, int depth, bool withAlpha) {
    return fits(c[0], depth) && fits(c[1], depth) && fits(c[2], depth) && (!withAlpha || fits(c[3], depth));
}
bool isGrey(const Rgba& c) { return c[0] == c[1] && c[1] == c[2]; }

// Bytes of one unfiltered row: 3 pixels of 2-bit grey take (3 × 1 × 2 + 7) / 8 = 1 byte.
std::size_t rowBytesOf(std::uint32_t width, int colourType, int depth) {
    return (std::size_t(width) * channelsOf(colourType) * depth + 7) / 8;
}

// A size before compression, used only to compare formats: row bytes plus a filter byte per row,
// then PLTE and tRNS bytes. A 100 × 100 8-bit RGB image gives 301 × 100 = 30100; with a 200-colour
// 8-bit palette, 101 × 100 + 600 = 10700.
std::size_t estimate(const Header& h, const Format& f, std::size_t paletteEntries, std::size_t trnsLength) {
    return (rowBytesOf(h.width, f.colourType, f.depth) + 1) * h.height + paletteEntries * 3 + trnsLength;
}

// The smallest index depth that covers the entries: 5 to 16 entries need 4 bits.
int paletteDepth(std::size_t entries) {
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

// Translucent entries first (so that tRNS ends early), each group in order of first appearance.
std::vector<Rgba> orderedPalette(const std::vector<Rgba>& colours) {
    std::vector<Rgba> ordered;
    for (const auto& c : colours)
        if (c[3] != 65535) ordered.push_back(c);
    for (const auto& c : colours)
        if (c[3] == 65535) ordered.push_back(c);
    return ordered;
}

// tRNS must reach the last translucent entry: alphas 0, 65535, 128, 65535 give 3.
std::size_t trnsLengthOf(const std::vector<Rgba>& palette) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i][3] != 65535) n = i + 1;
    return n;
}

// Matches on colour alone, since bKGD has no alpha; the first match wins.
std::optional<std::size_t> backgroundIndex(const std::vector<Rgba>& palette, const Rgba& background) {
    for (std::size_t i = 0; i < palette.size(); ++i)
        if (palette[i][0] == background[0] && palette[i][1] == background[1] && palette[i][2] == background[2])
            return i;
    return std::nullopt;
}

// The smallest exact format. Starts from the original's and takes each reduction that holds.
Format chooseFormat(const Original& o, const Stats& s) {
    const Header& h = o.header;
    Format original{h.colourType, h.depth, {}};
    if (o.frozen) return original;
    const auto& sig = o.significant;
    const bool greyOriginal = isGreyType(h.colourType);

    // The palette candidate, for any original.
    std::optional<Format> paletted;
    // A palette needs at most 256 colours, each exact in 8 bits, because PLTE and tRNS hold 8-bit
    // values. A truecolour or grey image with PLTE, a grey image with a profile, and sBIT with an
    // alpha count or above 8 bits rule it out.
    if (s.fewColours && s.all8 && (!o.hasPalette || h.colourType == 3) && !(o.hasProfile && greyOriginal) &&
        (!sig || (sig->a == 0 && sig->max() <= 8))) {
        Format p{3, 0, orderedPalette(s.colours)};
        p.depth = paletteDepth(p.palette.size());
        // bKGD must become an index, so the background colour has to be among the palette's
        // colours.
        if (!o.background || backgroundIndex(p.palette, *o.background)) paletted = p;
    }

    // A palette original chooses between itself, a new palette and grey.
    if (h.colourType == 3) {
        Format best = original;
        // Sizes are compared with estimate, which ignores compression.
        std::size_t bestSize = estimate(h, original, o.palette.size(), o.paletteTrnsLength);
        if (paletted) {
            // A new palette only when it has fewer entries, a shorter tRNS or a smaller depth.
            const std::size_t oldTrns = o.paletteTrnsLength;
            std::size_t size = estimate(h, *paletted, paletted->palette.size(), trnsLengthOf(paletted->palette));
            if (paletted->palette.size() < o.palette.size() || paletted->depth < h.depth || size < bestSize ||
                trnsLengthOf(paletted->palette) < oldTrns) {
                best = *paletted;
                bestSize = size;
            }
        }
        // Grey replaces a palette only when every pixel is opaque grey and the background and sBIT
        // allow it.
        if (s.grey && s.opaque && !o.hasProfile && (!o.background || isGrey(*o.background)) &&
            (!sig || (sig->r == sig->g && sig->g == sig->b))) {
            int depth = std::max(s.greyDepth, 1);
            // The depth grows until the background grey and the sBIT count fit; grey above 8 bits
            // is never taken here. Pixels fitting 2 bits with a bKGD grey of 0x8080 fail 2 and 4
            // and end at 8.
            while (depth < 8 && ((o.background && !fits((*o.background)[0], depth)) || (sig && sig->r > depth)))
                depth *= 2;
            if (depth <= 8) {
                Format g{0, depth, {}};
                // Taken only when smaller than both the original and any new palette.
                if (estimate(h, g, 0, 0) < bestSize) best = g;
            }
        }
        return best;
    }

    // For grey and truecolour originals the reductions apply one after another, each to the result
    // of the last.
    Format f = original;
    // 16 to 8 bits.
    if (f.depth == 16 && s.all8 && (!o.key || colourFits(*o.key, 8, false)) &&
        (!o.background || colourFits(*o.background, 8, false)) && (!sig || sig->max() <= 8))
        f.depth = 8;
    // The alpha channel dropped.
    if (hasAlphaChannel(f.colourType) && s.opaque && !sig) f.colourType -= 4;
    // Grey.
    if ((f.colourType == 2 || f.colourType == 6) && s.grey && !o.hasProfile && !o.hasPalette &&
        (!o.key || isGrey(*o.key)) && (!o.background || isGrey(*o.background)) &&
        (!sig || (sig->r == sig->g && sig->g == sig->b)))
        f.colourType -= 2;
    // Smaller grey depths.
    if (f.colourType == 0 && f.depth == 8) {
        // Only 8-bit grey is narrowed; the depth doubles from the pixels' own until tRNS, bKGD and
        // sBIT fit too. Grey values 0, 21845, 43690 and 65535 give depth 2.
        int depth = s.greyDepth;
        while (depth < 8 && ((o.key && !fits((*o.key)[0], depth)) ||
                             (o.background && !fits((*o.background)[0], depth)) || (sig && sig->max() > depth)))
            depth *= 2;
        // Depth 8 leaves the depth as it was.
        if (depth < 8) f.depth = depth;
    }
    // A palette replaces the reduced format only when its estimate is strictly smaller; a
    // suggested palette in the file counts toward the current size.
    if (paletted) {
        const std::size_t current = estimate(h, f, o.hasPalette ? o.palette.size() : 0, 0);
        if (estimate(h, *paletted, paletted->palette.size(), trnsLengthOf(paletted->palette)) < current)
            return *paletted;
    }
    return f;
}

// ---- Rows of the chosen format ----------------------------------------------------------------

void putSample(unsigned char* row, std::size_t index, int depth, std::uint32_t value) {
    // Writes one sample at sample index of a row. Depths below 8 are ORed in from the most
    // significant bits, so the row must start zeroed: at depth 2, index 5 is bit 10, byte 1, shift
    // 8 - 2 - 2 = 4.
    if (depth == 16) {
        row[index * 2] = static_cast<unsigned char>(value >> 8);
        row[index * 2 + 1] = static_cast<unsigned char>(value);
    } else if (depth == 8) {
        row[index] = static_cast<unsigned char>(value);
    } else {
        const std::size_t bit = index * depth;
        const int shift = 8 - depth - int(bit % 8);
        row[bit / 8] |= static_cast<unsigned char>(value << shift);
    }
}

// The whole image in `f`, rows without filter bytes, from the canonical pixels.
Bytes packCanonical(const Header& h, const Format& f, const Bytes& canonical) {
    // Converts each canonical pixel to the chosen format. Divisions are exact because chooseFormat
    // kept only depths where every sample fits: 0xABAB divided by 257 is 0xAB.
    const std::size_t rowBytes = rowBytesOf(h.width, f.colourType, f.depth);
    // Zero-filled, because sub-byte samples are ORed in.
    Bytes image(rowBytes * h.height, 0);
    if (f.colourType == 3) {
        // Every pixel's colour is in the palette: it was made from them.
        ColourTable index;
        // Built in palette order, so the indexes found are palette positions.
        for (const auto& c : f.palette) index.add(packRgba(c));
        const unsigned char* p = canonical.data();
        for (std::uint32_t y = 0; y < h.height; ++y) {
            unsigned char* row = &image[y * rowBytes];
            if (f.depth == 8) {
                for (std::uint32_t x = 0; x < h.width; ++x, p += 8) row[x] = static_cast<unsigned char>(index.find(packedAt(p)));
            } else {
                for (std::uint32_t x = 0; x < h.width; ++x, p += 8)
                    putSample(row, x, f.depth, static_cast<std::uint32_t>(index.find(packedAt(p))));
            }
        }
        return image;
    }
    const std::uint32_t scale = scaleOf(f.depth);
    for (std::uint32_t y = 0; y < h.height; ++y) {
        unsigned char* row = &image[y * rowBytes];
        for (std::uint32_t x = 0; x < h.width; ++x) {
            const unsigned char* p = &canonical[(std::size_t(y) * h.width + x) * 8];
            const Rgba c{be16(p), be16(p + 2), be16(p + 4), be16(p + 6)};
            // Where this pixel's first sample falls, counted in samples.
            const std::size_t at = std::size_t(x) * channelsOf(f.colourType);
            switch (f.colourType) {
                case 0: putSample(row, at, f.depth, c[0] / scale); break;
                case 4:
                    putSample(row, at, f.depth, c[0] / scale);
                    putSample(row, at + 1, f.depth, c[3] / scale);
                    break;
                case 2:
                case 6:
                    for (int k = 0; k < channelsOf(f.colourType); ++k)
                        putSample(row, at + k, f.depth, c[k == 3 ? 3 : k] / scale);
                    break;
            }
        }
    }
    return image;
}

// One image to compress: the whole image, or one pass of Adam7.
struct SubImage {
    std::uint32_t width = 0, height = 0;
    std::size_t rowBytes = 0;
    Bytes rows;
};

// Start column, start row, column step and row step of each of the seven Adam7 passes.
constexpr int kPassX[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kPassY[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

// Copies one pixel of bits bits: whole bytes from 8 bits up, otherwise a masked shift ORed into a
// zeroed destination.
void copyPixelBits(const unsigned char* from, std::size_t fromIndex, unsigned char* to, std::size_t toIndex,
                   int bits) {
    if (bits >= 8) {
        const std::size_t n = bits / 8;
        std::memcpy(to + toIndex * n, from + fromIndex * n, n);
        return;
    }
    const std::size_t fromBit = fromIndex * bits, toBit = toIndex * bits;
    const unsigned mask = (1u << bits) - 1u;
    const unsigned value = (from[fromBit / 8] >> (8 - bits - fromBit % 8)) & mask;
    to[toBit / 8] |= static_cast<unsigned char>(value << (8 - bits - toBit % 8));
}

// Splits the full image into what is compressed: the image itself, or for an interlaced header its
// seven passes. A pass counts the columns from its start at its step: width 10 gives pass 1 (start
// 4, step 8) (10 - 4 + 7) / 8 = 1 column. Empty passes have no rows and are left out.
std::vector<SubImage> subImages(const Header& h, int bitsPerPixel, Bytes image) {
    std::vector<SubImage> out;
    const std::size_t fullRow = (std::size_t(h.width) * bitsPerPixel + 7) / 8;
    if (h.interlace == 0) {
        out.push_back({h.width, h.height, fullRow, std::move(image)});
        return out;
    }
    for (int pass = 0; pass < 7; ++pass) {
        SubImage s;
        s.width = h.width > std::uint32_t(kPassX[pass]) ? (h.width - kPassX[pass] + kPassDx[pass] - 1) / kPassDx[pass] : 0;
        s.height =
            h.height > std::uint32_t(kPassY[pass]) ? (h.height - kPassY[pass] + kPassDy[pass] - 1) / kPassDy[pass] : 0;
        if (s.width == 0 || s.height == 0) continue;
        s.rowBytes = (std::size_t(s.width) * bitsPerPixel + 7) / 8;
        // Zeroed for the OR in copyPixelBits.
        s.rows.assign(s.rowBytes * s.height, 0);
        for (std::uint32_t y = 0; y < s.height; ++y) {
            const unsigned char* from = &image[(std::size_t(kPassY[pass]) + std::size_t(y) * kPassDy[pass]) * fullRow];
            unsigned char* to = &s.rows[y * s.rowBytes];
            for (std::uint32_t x = 0; x < s.width; ++x)
                copyPixelBits(from, kPassX[pass] + std::size_t(x) * kPassDx[pass], to, x, bitsPerPixel);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// ---- Filters and compression ------------------------------------------------------------------

int paeth(int a, int b, int c) {
    // Of left, above and upper-left, returns the one closest to left + above - upper-left, ties
    // going to left, then above.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    if (pb <= pc) return b;
    return c;
}

// Filters one row with PNG filter type 0 to 4. Bytes left of the first pixel and above the first
// row count as 0; the subtraction wraps modulo 256.
void filterRow(int type, const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp,
               unsigned char* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = prior ? prior[i] : 0;
        const int c = (prior && i >= bpp) ? prior[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
        }
        out[i] = static_cast<unsigned char>(row[i] - predicted);
    }
}

// Each filtered byte counts as its distance from 0 read as signed: 3 and 253 both count 3.
std::uint64_t cost(const unsigned char* bytes, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

// The scanlines with their filter bytes: filter none, or the adaptive choice per row (the
// smallest sum of absolute differences).
Bytes filtered(const std::vector<SubImage>& images, std::size_t bpp, bool adaptive) {
    Bytes out;
    std::size_t total = 0;
    // Room for one filter byte per row plus the rows.
    for (const auto& s : images) total += (s.rowBytes + 1) * s.height;
    out.reserve(total);
    Bytes trial, best;
    for (const auto& s : images) {
        trial.resize(s.rowBytes);
        best.resize(s.rowBytes);
        for (std::uint32_t y = 0; y < s.height; ++y) {
            const unsigned char* row = &s.rows[y * s.rowBytes];
            // Each pass is filtered on its own, so its first row has no prior row.
            const unsigned char* prior = y > 0 ? &s.rows[(y - 1) * s.rowBytes] : nullptr;
            if (!adaptive) {
                out.push_back(0);
                out.insert(out.end(), row, row + s.rowBytes);
                continue;
            }
            int bestType = 0;
            std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
            // Ties keep the lower filter type.
            for (int type = 0; type < 5; ++type) {
                filterRow(type, row, prior, s.rowBytes, bpp, trial.data());
                const std::uint64_t c = cost(trial.data(), s.rowBytes);
                if (c < bestCost) {
                    bestCost = c;
                    bestType = type;
                    // After the swap trial holds the old best; the next filterRow writes every
                    // byte of it.
                    std::swap(best, trial);  // the next trial overwrites every byte
                }
            }
            out.push_back(static_cast<unsigned char>(bestType));
            out.insert(out.end(), best.begin(), best.end());
        }
    }
    return out;
}

// The zlib stream of `input`, or nothing once it grows past `limit` bytes.
std::optional<Bytes> deflateWithin(const Bytes& input, int strategy, std::size_t limit) {
    z_stream z{};
    // Level 9, a 15-bit window and memLevel 9 for every strategy.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, strategy) != Z_OK) return std::nullopt;
    Bytes out;
    constexpr std::size_t kStep = 1 << 16;
    std::size_t fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0 && fed < input.size()) {
            // avail_in is an unsigned int, so the input is handed over in parts of at most 1 GiB.
            const std::size_t n = std::min<std::size_t>(input.size() - fed, 1u << 30);
            z.next_in = const_cast<Bytes::value_type*>(input.data() + fed);
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        // Each round grows the output by 64 KiB beyond what has been written.
        const std::size_t used = z.total_out;
        out.resize(used + kStep);
        z.next_out = out.data() + used;
        z.avail_out = kStep;
        // Finishing is asked only once all the input has been handed over.
        rc = deflate(&z, fed == input.size() ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress in this round. Going past limit gives up early, since
        // a stream larger than the best so far cannot win.
        if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || z.total_out > limit) {
            deflateEnd(&z);
            return std::nullopt;
        }
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ---- The new file -----------------------------------------------------------------------------

void putChunk(Bytes& out, const char* type, std::span<const unsigned char> data) {
    // Length, type, data, then the CRC of type and data.
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), &out[start], data.size() + 4)));
}

// The chunks that depend on the format, made for `f` (nothing: the chunk goes).
struct FormatChunks {
    Bytes ihdr;
    std::optional<Bytes> palette, trns, background, significant;
};

// Makes IHDR for f and the PLTE, tRNS, bKGD and sBIT content that follows from it. Values lowered
// to a smaller depth divide exactly because chooseFormat checked them: a tRNS key of 0x1212
// becomes 0x12 at 8 bits.
FormatChunks formatChunks(const Original& o, const Format& f) {
    FormatChunks out;
    const Header& h = o.header;
    put32(out.ihdr, h.width);
    put32(out.ihdr, h.height);
    out.ihdr.push_back(static_cast<unsigned char>(f.depth));
    out.ihdr.push_back(static_cast<unsigned char>(f.colourType));
    // Compression and filter method 0; the interlace method is kept.
    out.ihdr.push_back(0);
    out.ihdr.push_back(0);
    out.ihdr.push_back(static_cast<unsigned char>(h.interlace));
    const std::uint32_t scale = scaleOf(f.depth);
    if (f.colourType == 3) {
        Bytes plte, trns;
        for (const auto& c : f.palette) {
            // Palette colours are exact in 8 bits, so dividing by 257 loses nothing.
            plte.push_back(static_cast<unsigned char>(c[0] / 257));
            plte.push_back(static_cast<unsigned char>(c[1] / 257));
            plte.push_back(static_cast<unsigned char>(c[2] / 257));
        }
        // Alpha is written only up to the last translucent entry.
        for (std::size_t i = 0; i < trnsLengthOf(f.palette); ++i) trns.push_back(static_cast<unsigned char>(f.palette[i][3] / 257));
        out.palette = plte;
        if (!trns.empty()) out.trns = trns;
        if (o.background) {
            // The index exists: a palette is chosen only when it holds the background colour.
            out.background = Bytes{static_cast<unsigned char>(*backgroundIndex(f.palette, *o.background))};
        }
        if (o.significant) {
            const auto& s = *o.significant;
            // A palette image's sBIT has three counts and none for alpha.
            out.significant = Bytes{static_cast<unsigned char>(s.r), static_cast<unsigned char>(s.g),
                                    static_cast<unsigned char>(s.b)};
        }
        return out;
    }
    // A grey result drops a suggested palette.
    if (o.hasPalette && !isGreyType(f.colourType)) {
        // A suggested palette of a truecolour image stays as it is.
        Bytes plte;
        for (const auto& c : o.palette) plte.insert(plte.end(), c.begin(), c.end());
        out.palette = plte;
    }
    if (o.key) {
        Bytes t;
        // A grey key keeps one sample, a colour key three.
        if (f.colourType == 0) put16(t, std::uint16_t((*o.key)[0] / scale));
        else
            for (int k = 0; k < 3; ++k) put16(t, std::uint16_t((*o.key)[k] / scale));
        out.trns = t;
    }
    if (o.background) {
        Bytes b;
        if (isGreyType(f.colourType)) put16(b, std::uint16_t((*o.background)[0] / scale));
        else
            for (int k = 0; k < 3; ++k) put16(b, std::uint16_t((*o.background)[k] / scale));
        out.background = b;
    }
    if (o.significant) {
        const auto& s = *o.significant;
        Bytes b;
        if (isGreyType(f.colourType)) b.push_back(static_cast<unsigned char>(s.r));
        else b.insert(b.end(), {static_cast<unsigned char>(s.r), static_cast<unsigned char>(s.g),
                                static_cast<unsigned char>(s.b)});
        if (hasAlphaChannel(f.colourType)) b.push_back(static_cast<unsigned char>(s.a));
        out.significant = b;
    }
    return out;
}

// Splits the stream into IDAT chunks of at most 2^31 - 1 bytes; the do loop writes one IDAT even
// for an empty stream.
void putIdat(Bytes& out, const Bytes& stream) {
    constexpr std::size_t kMax = 0x7fffffff;
    std::size_t at = 0;
    do {
        const std::size_t n = std::min(kMax, stream.size() - at);
        putChunk(out, "IDAT", std::span(stream).subspan(at, n));
        at += n;
    } while (at < stream.size());
}

// The original's chunks in their places, with the new image data and, when the format changed,
// the chunks that depend on it.
Bytes assemble(const Bytes& file, const std::vector<Chunk>& chunks, const Original& o, bool formatChanged,
               const Format& f, const Bytes& stream) {
    Bytes out(kSignature, kSignature + 8);
    auto copy = [&](const Chunk& c) { out.insert(out.end(), file.begin() + c.offset, file.begin() + c.offset + c.total()); };
    bool idatDone = false;
    // Same format: every chunk is copied, the first IDAT's place takes all the new IDAT chunks,
    // and later original IDATs are dropped.
    if (!formatChanged) {
        for (const auto& c : chunks) {
            if (c.type != "IDAT") copy(c);
            else if (!idatDone) {
                putIdat(out, stream);
                idatDone = true;
            }
        }
        return out;
    }
    // New format: IHDR is rebuilt, PLTE, tRNS, bKGD and sBIT are rewritten or dropped, and any
    // other chunk is copied.
    const FormatChunks made = formatChunks(o, f);
    const bool needPalette = made.palette.has_value();
    // Where a palette that the original lacks goes: after the last chunk that must precede it.
    std::size_t paletteAfter = 0;
    // paletteAfter stays 0, just after IHDR, when no such chunk precedes the image data; with
    // IHDR, gAMA, pHYs, IDAT it is 1, after gAMA.
    if (needPalette && !o.hasPalette)
        for (std::size_t i = 0; i < chunks.size() && chunks[i].type != "IDAT"; ++i)
            if (precedesPalette(chunks[i].type)) paletteAfter = i;
    bool paletteDone = false, trnsDone = false, backgroundDone = false;
    // Each is written once; the flags keep a later original chunk of the same type from writing it
    // again.
    auto putTrns = [&] {
        if (made.trns && !trnsDone) putChunk(out, "tRNS", *made.trns), trnsDone = true;
    };
    auto putBackground = [&] {
        if (made.background && !backgroundDone) putChunk(out, "bKGD", *made.background), backgroundDone = true;
    };
    auto putFollowers = [&] {
        putTrns();
        putBackground();
    };
    // tRNS and bKGD go straight after PLTE, the order PNG requires.
    auto putPalette = [&] {
        putChunk(out, "PLTE", *made.palette);
        paletteDone = true;
        putFollowers();
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.type == "IHDR") putChunk(out, "IHDR", made.ihdr);
        else if (c.type == "PLTE") {
            if (needPalette) putPalette();
        } else if (c.type == "tRNS") {
            // When a palette is needed they wait for PLTE, which then writes them.
            if (!needPalette || paletteDone) putTrns();
        } else if (c.type == "bKGD") {
            if (!needPalette || paletteDone) putBackground();
        } else if (c.type == "sBIT") {
            if (made.significant) putChunk(out, "sBIT", *made.significant);
        } else if (c.type == "IDAT") {
            if (!idatDone) {
                // A palette not yet placed goes in at the latest just before the image data.
                if (needPalette && !paletteDone) putPalette();
                putIdat(out, stream);
                idatDone = true;
            }
        } else {
            copy(c);
        }
        // The inserted palette follows the chunk at paletteAfter.
        if (i == paletteAfter && needPalette && !paletteDone && !o.hasPalette) putPalette();
    }
    return out;
}

// Reads up to size bytes, retrying interrupted reads; an error or an early end leaves a shorter
// buffer, which the caller compares with the size.
Bytes readAll(int fd, std::uint64_t size) {
    Bytes bytes(size);
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    bytes.resize(at);
    return bytes;
}

// Device, inode, size and modification time in nanoseconds; equal values are taken to mean the
// file has not changed.
FileIdentity identityFrom(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

// False for a missing path or anything but a regular file; stat follows symlinks.
bool identityOf(const std::string& path, FileIdentity& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = identityFrom(st);
    return true;
}

// Writes bytes over the file through its folder only while the file still matches read: the check
// runs before writing and is also handed to writeInFolder. A path that no longer resolves or a
// changed file gives changed; a folder that cannot be opened or any other write result gives
// failed.
Replaced replaceIfSame(const std::string& path, const FileIdentity& read, std::string_view bytes, std::string* error) {
    std::error_code ec;
    // Symlinks in the path are resolved, so the name written is the real file's, in its real
    // folder.
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return Replaced::changed;
    const Fd folder(::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.open()) {
        if (error) *error = "cannot open the folder of " + path + ": " + std::strerror(errno);
        return Replaced::failed;
    }
    const std::string name = real.filename().string();
    const auto same = [&] {
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW, a symlink now standing at the name never counts as the same
        // file.
        return ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               identityFrom(st) == read;
    };
    json::FolderWrite written = json::FolderWrite::withdrawn;
    if (same()) written = json::writeInFolder(folder.get(), name, bytes, path, error, same);
    if (written == json::FolderWrite::written) return Replaced::written;
    return written == json::FolderWrite::withdrawn ? Replaced::changed : Replaced::failed;
}

std::unique_ptr<PngOptimiser> PngOptimiser::create(Callbacks callbacks, Options options) {
    // The run-time libraries must be the ones built against: libpng's major and minor version,
    // zlib's first digit (zlib's own rule).
    if (png_access_version_number() / 100 != PNG_LIBPNG_VER / 100) return nullptr;
    if (zlibVersion()[0] != ZLIB_VERSION[0]) return nullptr;
    return std::unique_ptr<PngOptimiser>(new PngOptimiser(std::move(callbacks), options));
}

PngOptimiser::PngOptimiser(Callbacks callbacks, Options options)
    : callbacks_(std::move(callbacks)), options_(options) {}

// Handles one file from reading to replacement. Every return goes through finish, which sends a
// non-empty reason to the text callback and, for any outcome but smaller, reports the size as
// unchanged.
Result PngOptimiser::optimise(const std::string& path) {
    Result result;
    auto finish = [&](Result::Outcome outcome, std::string reason) {
        result.outcome = outcome;
        result.reason = std::move(reason);
        if (outcome != Result::Outcome::smaller) result.sizeAfter = result.sizeBefore;
        if (!result.reason.empty() && callbacks_.text) callbacks_.text(path + ": " + result.reason + "\n");
        return result;
    };
    // Without a cancelled callback nothing cancels.
    auto cancelled = [this] { return callbacks_.cancelled && callbacks_.cancelled(); };

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return finish(Result::Outcome::failed, std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return finish(Result::Outcome::failed, "not a regular file");
    }
    // This identity is compared again just before writing.
    result.read = identityFrom(st);
    result.sizeBefore = result.read.size;
    const Bytes file = readAll(fd, result.read.size);
    ::close(fd);
    // A read error or a file that shrank stops here.
    if (file.size() != result.read.size) return finish(Result::Outcome::failed, "cannot read the whole file");

    Walk walk = walkChunks(file);
    // smaller from the walk only means it passed.
    if (walk.outcome != Result::Outcome::smaller) return finish(walk.outcome, walk.reason);
    std::string reason;
    const auto original = readOriginal(file, walk.chunks, reason);
    if (!original) return finish(Result::Outcome::failed, reason);
    const Header& h = original->header;
    const std::uint64_t maxPixels = options_.maxPixels ? options_.maxPixels : kDefaultMaxPixels;
    // The product is taken in 64 bits, so even 0x7fffffff × 0x7fffffff cannot overflow.
    if (std::uint64_t(h.width) * h.height > maxPixels)
        return finish(Result::Outcome::leftAlone, "more than " + std::to_string(maxPixels) + " pixels");

    // The walk has checked every CRC of the file.
    const Decoded canonical = decode(file, true, true);
    if (!canonical.error.empty()) return finish(Result::Outcome::failed, "cannot decode: " + canonical.error);
    if (cancelled()) return finish(Result::Outcome::failed, "cancelled");

    const Stats stats = look(canonical.pixels);
    const Format format = chooseFormat(*original, stats);
    // The format also counts as changed when only a new palette of the same type and depth is
    // chosen.
    const bool formatChanged = !(format == Format{h.colourType, h.depth, {}});
    const int bitsPerPixel = channelsOf(format.colourType) * format.depth;

    Bytes image;
    if (formatChanged) {
        // A new format is packed from the canonical pixels; a kept one is decoded again as stored,
        // without transforms, which keeps its exact samples and palette indexes.
        image = packCanonical(h, format, canonical.pixels);
    } else {
        Decoded raw = decode(file, false, true);
        if (!raw.error.empty()) return finish(Result::Outcome::failed, "cannot decode: " + raw.error);
        image = std::move(raw.pixels);
    }
    const std::vector<SubImage> images = subImages(h, bitsPerPixel, std::move(image));
    // The filter distance in bytes, at least 1 for formats below 8 bits per pixel.
    const std::size_t bpp = std::max(1, bitsPerPixel / 8);

    // Eight trials; the best stream so far bounds the next ones.
    static constexpr int kStrategies[4] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE};
    std::optional<Bytes> best;
    int step = 0;
    // Two filterings (none, adaptive) times four strategies make the eight progress steps.
    for (bool adaptive : {false, true}) {
        const Bytes data = filtered(images, bpp, adaptive);
        for (int strategy : kStrategies) {
            if (cancelled()) return finish(Result::Outcome::failed, "cancelled");
            if (callbacks_.progress) callbacks_.progress(++step, 8);
            // Once a best exists, a trial that grows past its size is abandoned; an equal size is
            // not taken.
            auto stream = deflateWithin(data, strategy, best ? best->size() : std::numeric_limits<std::size_t>::max());
            if (stream && (!best || stream->size() < best->size())) best = std::move(stream);
        }
    }
    if (!best) return finish(Result::Outcome::failed, "compression failed");

    const Bytes output = assemble(file, walk.chunks, *original, formatChanged, format, *best);
    // A result no smaller than the file leaves the file as it is.
    if (output.size() >= file.size()) return finish(Result::Outcome::unchanged, "");

    // The winner must hold the same pixels.
    if (const std::string check = sameCanonical(output, canonical); !check.empty()) {
        const std::string what = "the optimised image of " + path + " differs from the original" +
                                 (check == "differs" ? std::string() : " (" + check + ")");
        // A mismatch is reported to the panic callback and never written.
        if (callbacks_.panic) callbacks_.panic(what);
        return finish(Result::Outcome::failed, "internal error: " + what);
    }
    if (cancelled()) return finish(Result::Outcome::failed, "cancelled");

    FileIdentity now;
    // Checked here and again inside replaceIfSame, just before the write.
    if (!identityOf(path, now) || !(now == result.read)) {
        result.changedSinceRead = true;
        return finish(Result::Outcome::unchanged, "changed since it was read");
    }
    std::string error;
    switch (replaceIfSame(path, result.read,
                          std::string_view(reinterpret_cast<const char*>(output.data()), output.size()), &error)) {
        case Replaced::written: break;
        case Replaced::changed:
            result.changedSinceRead = true;
            return finish(Result::Outcome::unchanged, "changed since it was read");
        case Replaced::failed:
            return finish(Result::Outcome::notWritten, error.empty() ? std::string("unknown error") : error);
    }
    result.sizeAfter = output.size();
    return finish(Result::Outcome::smaller, "");
}

}  // namespace vantrel::png
