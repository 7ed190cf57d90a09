#pragma once
// Our lossless PNG optimiser, over libpng 1.6 (decoding) and zlib (compression).
//
// `optimise(path)` reads the file once and, unless it is left alone, makes a smaller encoding of
// the same pixels:
// - Exact reductions first, each only when nothing changes: 16 to 8 bits per sample (every
//   sample has equal bytes), the alpha channel dropped (every pixel opaque), grey (R = G = B),
//   a palette (at most 256 colours, translucent entries first so that tRNS is as short as it can
//   be), smaller bit depths. A reduction runs only when bKGD, sBIT, tRNS and hIST carry over
//   exactly; it never changes between grey and colour under an iCCP profile.
// - Then eight trials: filters none and adaptive, each with the zlib strategies default,
//   filtered, Huffman-only and RLE at level 9. A trial stops as soon as its output is past the
//   best one so far.
// - Every other chunk (texts, pHYs, gAMA, iCCP, tIME, unknown safe-to-copy chunks) is copied byte
//   for byte in its place; a new PLTE goes after the chunks that must precede it; interlacing
//   stays.
// - The winner is decoded again and compared with the original as 16-bit RGBA (tRNS expanded, no
//   gamma). A difference is a panic: reported through `Callbacks::panic`, never written.
// - The file is replaced only when the result is strictly smaller, atomically (mode kept, a
//   symlink written through, a hidden temporary name beside it), and only when the file is still
//   the one that was read (size, modification time, inode): a newer save wins.
//
// Left alone, as they are: animated PNGs (acTL), unknown critical or unsafe-to-copy chunks, CRC
// errors, bytes after IEND, more than 64 million pixels. A file that cannot be read or decoded
// has failed. A smaller encoding that cannot be written (a full disk) is not written, with the
// write's error as the reason.
//
// One optimiser may be used from one thread at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel::png {

// How a file was found when it was read.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file at `path` now (a symlink followed); nothing when it cannot be read.
bool identityOf(const std::string& path, FileIdentity& out);

// Replaces the file at `path` (a symlink followed to its real target) by `bytes`, whole, only if
// it is still the file that was read (`read`): its folder is opened once, the temporary made in
// it exclusively, and the identity looked at again in that folder, on the name itself (a link
// there is no longer the file read), just before the rename inside it. So a link swapped in at
// the name or on the way while the image was optimised is never written through.
enum class Replaced { written, changed, failed };
Replaced replaceIfSame(const std::string& path, const FileIdentity& read, std::string_view bytes, std::string* error);

struct Result {
    // notWritten: a smaller encoding was made but could not replace the file (which is as it was).
    enum class Outcome { smaller, unchanged, failed, leftAlone, notWritten };
    Outcome outcome = Outcome::failed;
    std::string reason;              // why it is unchanged, failed, left alone or not written
    std::uint64_t sizeBefore = 0;    // bytes read
    std::uint64_t sizeAfter = 0;     // bytes now (= sizeBefore unless smaller)
    bool changedSinceRead = false;   // a newer save was found in place of what was read
    FileIdentity read;               // the file as it was read (valid when sizeBefore was read)
};

// What the optimiser reports while it works. Every member may be empty.
struct Callbacks {
    std::function<void(const std::string&)> text;   // a message of its own
    std::function<void(int code)> control;          // a control code (13: carriage return, 11: new line)
    std::function<void(int step, int steps)> progress;  // trial `step` of `steps` has started
    std::function<void(const std::string&)> panic;  // an internal fault: the result was not written
    std::function<bool()> cancelled;                // true: stop without writing
};

// The optimiser's settings. All zero is the default.
struct Options {
    std::uint64_t maxPixels = 0;  // larger images are left alone; 0: 64 million
};

class Engine {
public:
    virtual ~Engine() = default;
    virtual Result optimise(const std::string& path) = 0;
};

class PngOptimiser final : public Engine {
public:
    // Nothing when the libpng or zlib found at run time is not the one this was built with.
    static std::unique_ptr<PngOptimiser> create(Callbacks callbacks, Options options = {});

    Result optimise(const std::string& path) override;

private:
    PngOptimiser(Callbacks callbacks, Options options);
    Callbacks callbacks_;
    Options options_;
};

}  // namespace vantrel::png
