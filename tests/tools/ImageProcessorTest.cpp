// The image optimisers as the build pass will call them: JPEGs through jpegtran (the real one and
// a fake one), PNGs through the process-wide front end (the real engine and doubles), with the
// activity lines on the main queue and the dates in the file-date cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "LogText.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Utilities.h"
#include "platform/MainQueue.h"
#include "platform/PngTestSupport.h"
#include "tools/EngineTestSupport.h"
#include "tools/ImageProcessor.h"
#include "tools/ToolRun.h"

namespace vantrel::testing {
namespace {

using ::testing::HasSubstr;
using png::Result;
using Outcome = png::Result::Outcome;

// A file-date cache double that keeps one modification time per path, so a test can compare what
// the processor recorded with the file's real date; both members lock the same mutex, so a
// recording never overlaps a read of the map.
class RecordingCache final : public FileDateCache {
public:
    void recordDate(const std::string& path, std::int64_t modifiedNs) override {
        std::lock_guard lock(mutex_);
        // A second recording for the same path replaces the first, so the map always holds the
        // latest date the processor gave.
        dates_[path] = modifiedNs;
    }
    // Returns a copy made under the lock, so the caller can inspect it at leisure without holding
    // the mutex.
    std::map<std::string, std::int64_t> dates() const {
        std::lock_guard lock(mutex_);
        return dates_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> dates_;
};

// Reads the file's modification time in nanoseconds through the same identity call the PNG code
// uses; -1 stands for a file whose identity could not be read.
std::int64_t modifiedNs(const fs::path& path) {
    png::FileIdentity id;
    return png::identityOf(path.string(), id) ? id.modifiedNs : -1;
}

// Each test gets a main-queue loop, a fresh work folder and an ImageProcessor installed with hooks
// that collect activity lines and count quits; tests that need an engine double call install again
// with their own maker.
class ImageProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop is installed before anything is processed, so the activity lines the processor
        // posts to the main queue have a loop that waitForLines can run.
        MainQueue::installLoop();
        folder_ = makeWorkFolder();
        // No engine maker is given here; the PNG tests that run the real engine rely on this setup
        // as it stands.
        install({});
    }
    // The processor is shut down before the hooks are replaced with empty ones, because the
    // installed lambdas capture `this` and must not be called once the fixture is gone; the folder
    // is removed last.
    void TearDown() override {
        ImageProcessor::shutdown();
        ImageProcessor::install({});
        fs::remove_all(folder_);
    }
    // Replaces the process-wide hooks: every activity line is appended to lines_, and every quit
    // call adds one to quits_.
    void install(OptiPNG::EngineMaker maker) {
        ImageProcessor::install({.activityLog = [this](const std::string& line) { lines_.push_back(line); },
                                 .quit = [this] { ++quits_; },
                                 .engineMaker = std::move(maker)});
    }
    // Runs the main queue until `n` lines have arrived.
    bool waitForLines(std::size_t n) {
        // Gives up after 60 seconds; callers assert on the returned flag before indexing lines_,
        // so a short vector is never read past its end.
        return MainQueue::runUntil([&] { return lines_.size() >= n; }, std::chrono::seconds(60));
    }

    fs::path folder_;
    // Activity lines in the order the main queue delivered them; cases that loop clear it before
    // each run, so index 0 is always that case's line.
    std::vector<std::string> lines_;
    // Counts quit calls; only the panic test expects it to move.
    int quits_ = 0;
    // The same cache object is handed to every processing call in a test, so dates recorded by
    // earlier cases stay visible in later checks.
    std::shared_ptr<RecordingCache> cache_ = std::make_shared<RecordingCache>();
};

// ---- JPEG ---------------------------------------------------------------------------------------

// A fake jpegtran: records its arguments, then does what FAKE_JPEGTRAN_MODE says with the file
// named last.
constexpr const char* kFakeJpegtran = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_JPEGTRAN_ARGS"
for last; do :; done
case "$FAKE_JPEGTRAN_MODE" in
  smaller) head -c 10 "$last" ;;
  bigger) cat "$last"; printf 'more' ;;
  same) cat "$last" ;;
  stderr) head -c 10 "$last"; echo "Corrupt JPEG data" >&2 ;;
  empty) ;;
  failing) head -c 10 "$last"; exit 1 ;;
  resave) printf 'a newer save' > "$last.new"; mv "$last.new" "$last"; head -c 3 "$last" ;;
  delete) rm "$last"; printf 'tiny' ;;
esac
)";

// The fake jpegtran runs once per mode on a fresh copy of the same file; only clean, strictly
// smaller output replaces the file, yet every case, written or not, records the file's current
// date in the cache.
TEST_F(ImageProcessorTest, JpegtranOutputIsWrittenOnlyWhenCleanAndStrictlySmaller) {
    const fs::path fake = folder_ / "jpegtran";
    writeProgram(fake, kFakeJpegtran);
    // 36 bytes, so "smaller" gives 10, "bigger" 40 and "same" 36; only the 10-byte output is
    // shorter, and so only that one may be written.
    const std::string original = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* mode;
        std::string line;  // "" for the "from ... to ..." line of a written file
    };
    for (const Case& c : {Case{"smaller", ""}, Case{"bigger", "Optimised: photo.jpg (already optimised)"},
                          Case{"same", "Optimised: photo.jpg (already optimised)"},
                          // A complaint or a failed end is a refusal, whatever came out.
                          Case{"stderr", "Not optimised: photo.jpg (left as it was: jpegtran: Corrupt JPEG data)"},
                          Case{"empty", "Not optimised: photo.jpg (left as it was: jpegtran gave no image back)"},
                          Case{"failing", "Not optimised: photo.jpg (left as it was: jpegtran: exit 1)"}}) {
        SCOPED_TRACE(c.mode);
        lines_.clear();
        const fs::path file = folder_ / "photo.jpg";
        writeFile(file, original);
        ::chmod(file.c_str(), 0640);
        // The variables hold for this iteration only; VANTREL_JPEGTRAN points the processor at the
        // fake, and the other two tell the fake what to do and where to write its arguments.
        ScopedEnvironment env({{"VANTREL_JPEGTRAN", fake.string()},
                               {"FAKE_JPEGTRAN_MODE", c.mode},
                               {"FAKE_JPEGTRAN_ARGS", (folder_ / "args").string()}});
        ImageProcessor().processJpegs({file.string()}, cache_);
        // The arguments file is read straight after processJpegs returns, so the jpegtran run has
        // finished by then; the path arrives absolute and last, after -copy all -optimize.
        EXPECT_EQ(readFile(folder_ / "args"), "-copy\nall\n-optimize\n" + file.string() + "\n");
        // The file work is done, but the activity line only arrives once the main queue runs.
        ASSERT_TRUE(waitForLines(1));
        if (c.line.empty()) {
            // Worked case: 36 bytes in, the first 10 written back, and the line reports
            // byteSized(36) to byteSized(10).
            EXPECT_EQ(readFile(file), original.substr(0, 10));
            EXPECT_EQ(lines_[0], "Optimised: photo.jpg from " + Utilities::byteSized(double(original.size())) + " to " +
                                     Utilities::byteSized(10));
            // Only the permission bits are compared: owner read and write plus group read, which
            // is 0640 as set above.
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        } else {
            EXPECT_EQ(readFile(file), original);
            EXPECT_EQ(lines_[0], c.line);
        }
        // A refused or already-optimised file still gets its current date recorded, the same date
        // the file carries on disk.
        EXPECT_EQ(cache_->dates().at(file.string()), modifiedNs(file));
    }
}

// A jpegtran path that does not exist still produces one "Not optimised" line naming it and leaves
// the file untouched; then a relative name that starts with a dash is made absolute before it
// reaches the tool.
TEST_F(ImageProcessorTest, AMissingJpegtranOrARelativePathStillGivesAnAbsoluteRunAndALine) {
    const fs::path file = folder_ / "photo.jpg";
    writeFile(file, "jpeg bytes");
    {
        // The environment goes back as it was when this block ends, before the wait for the line.
        ScopedEnvironment env({{"VANTREL_JPEGTRAN", (folder_ / "no-such-jpegtran").string()}});
        ImageProcessor().processJpegs({file.string()}, cache_);
    }
    ASSERT_TRUE(waitForLines(1));
    EXPECT_THAT(lines_[0], ::testing::StartsWith("Not optimised: photo.jpg (left as it was: jpegtran: "));
    EXPECT_THAT(lines_[0], HasSubstr("no-such-jpegtran"));
    EXPECT_EQ(readFile(file), "jpeg bytes");

    // A path that looks like a switch reaches jpegtran as an absolute path.
    const fs::path fake = folder_ / "jpegtran";
    writeProgram(fake, kFakeJpegtran);
    // 26 bytes, so the "smaller" fake leaves "abcdefghij".
    writeFile(folder_ / "-outfile", "abcdefghijklmnopqrstuvwxyz");
    const fs::path previous = fs::current_path();
    // "-outfile" resolves only from inside the work folder, so the working directory is switched
    // for the call and restored immediately afterwards.
    fs::current_path(folder_);
    {
        ScopedEnvironment env({{"VANTREL_JPEGTRAN", fake.string()},
                               {"FAKE_JPEGTRAN_MODE", "smaller"},
                               {"FAKE_JPEGTRAN_ARGS", (folder_ / "args").string()}});
        ImageProcessor().processJpegs({"-outfile"}, cache_);
    }
    fs::current_path(previous);
    // The fake saw the full path, not the bare "-outfile" that jpegtran could read as an option.
    EXPECT_EQ(readFile(folder_ / "args"), "-copy\nall\n-optimize\n" + (folder_ / "-outfile").string() + "\n");
    EXPECT_EQ(readFile(folder_ / "-outfile"), "abcdefghij");
}

// In these modes the fake changes the file during its run: "resave" puts newer content in place
// and then prints 3 bytes, and "delete" removes the file and then prints 4; the processor must
// write nothing over it, record no date and post no line.
TEST_F(ImageProcessorTest, ANewerSaveOrADeletionDuringJpegtranWinsWithNoDateAndNoLine) {
    const fs::path fake = folder_ / "jpegtran";
    writeProgram(fake, kFakeJpegtran);
    for (const char* mode : {"resave", "delete"}) {
        SCOPED_TRACE(mode);
        const fs::path file = folder_ / (std::string(mode) + ".jpg");
        writeFile(file, "0123456789abcdefghijklmnopqrstuvwxyz");
        ScopedEnvironment env({{"VANTREL_JPEGTRAN", fake.string()},
                               {"FAKE_JPEGTRAN_MODE", mode},
                               {"FAKE_JPEGTRAN_ARGS", (folder_ / "args").string()}});
        ImageProcessor().processJpegs({file.string()}, cache_);
        if (std::string(mode) == "resave") {
            // The newer save is kept; the 3 bytes jpegtran printed were not written over it.
            EXPECT_EQ(readFile(file), "a newer save");
        }
        EXPECT_FALSE(cache_->dates().contains(file.string()));
    }
    // With the queue drained and nothing pending, the empty lines_ that follows is final and not
    // merely early.
    EXPECT_EQ(MainQueue::drain(), 0u);
    EXPECT_TRUE(lines_.empty());
}

// A JPEG made by cjpeg, with an EXIF block (orientation 6) and an ICC profile: a small drawing
// (baseline), or a noisy photo-like picture (progressive: jpegtran's sequential output of it is
// larger).
std::string drawnJpeg(const fs::path& folder, bool progressive) {
    // The noisy picture is bigger, 256 by 192 pixels against 96 by 64, so that its progressive
    // encoding beats jpegtran's sequential rewrite.
    const int w = progressive ? 256 : 96, h = progressive ? 192 : 64;
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(200, 220, 240));
    if (progressive) {
        // A fixed seed makes the noise, and so the encoded bytes, the same on every run.
        unsigned seed = 12345;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The top bits of the seed are reduced to 61 values and shifted by 30, giving
                // noise from -30 to 30.
                const int n = int((seed >> 16) % 61) - 30;
                // Masking with 255 wraps each channel back into 0..255 after the noise has been
                // added.
                image.setPixelColor(x, y, QColor((x + n) & 255, (y * 2 + n) & 255, (x * y / 64) & 255));
            }
    } else {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(180, 40, 40));
        painter.drawEllipse(QRect(10, 8, 60, 44));
    }
    // A binary PPM header (P6, width, height, maximum 255) followed by raw RGB rows, which cjpeg
    // takes as input.
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // Rows are copied one by one at w times 3 bytes, because QImage scanlines can be padded past
    // the pixel data.
    for (int y = 0; y < h; ++y) ppm.append(reinterpret_cast<const char*>(image.constScanLine(y)), std::size_t(w) * 3);
    writeFile(folder / "picture.ppm", ppm);
    std::vector<std::string> args = {"-quality", "90"};
    if (progressive) args.push_back("-progressive");
    args.push_back((folder / "picture.ppm").string());
    ToolRun run = runTool("/usr/bin/cjpeg", args, "cjpeg");
    // A JPEG is binary, so the raw bytes are taken whenever the run reports its output as not
    // UTF-8.
    std::string jpeg = run.outputNotUtf8 ? run.rawOutput : run.output;
    // TIFF header (little-endian), one IFD entry: orientation (0x0112), SHORT, 1, value 6.
    const std::string tiff = std::string("II*\0\x08\0\0\0", 8) + std::string("\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 14) +
                             std::string(4, '\0');
    // The EXIF body is the identifier followed by two zero bytes, then the 26-byte TIFF block, 32
    // bytes in all.
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    // The ICC body is a 14-byte identifier and header followed by 128 filler bytes.
    const std::string icc = std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(128, 'c');
    // Wraps a body as a JPEG marker segment: 0xFF, the marker, then a big-endian length that
    // counts its own two bytes; for the 32-byte EXIF body n is 34, written as 0x00 0x22.
    auto segment = [](char marker, const std::string& body) {
        const std::size_t n = body.size() + 2;
        return std::string{'\xff', marker, char(n >> 8), char(n & 0xff)} + body;
    };
    // After SOI and cjpeg's JFIF segment.
    const std::size_t app0 = 4 + ((std::size_t(static_cast<unsigned char>(jpeg[4])) << 8) |
                                  static_cast<unsigned char>(jpeg[5]));
    // Bytes 0-1 are SOI and 2-3 the JFIF marker; the JFIF length at bytes 4-5 counts from byte 4,
    // so the new segments go in right at 4 plus that length.
    return jpeg.substr(0, app0) + segment('\xe1', exif) + segment('\xe2', icc) + jpeg.substr(app0);
}

// Decodes a JPEG to PNM with djpeg, so the pixels of two files can be compared byte for byte.
std::string decoded(const fs::path& jpeg) {
    ToolRun run = runTool("/usr/bin/djpeg", {"-pnm", jpeg.string()}, "djpeg");
    return run.outputNotUtf8 ? run.rawOutput : run.output;
}

TEST_F(ImageProcessorTest, RealJpegtranShrinksABaselineJpegKeepingItsMarkersAndPixels) {
    const fs::path file = folder_ / "photo.jpg";
    const std::string input = drawnJpeg(folder_, false);
    writeFile(file, input);
    ::chmod(file.c_str(), 0640);
    // The pixels are captured before processing, so the check after the run shows the rewrite was
    // lossless.
    const std::string pixels = decoded(file);
    ASSERT_FALSE(pixels.empty());

    ImageProcessor().processJpegs({file.string()}, cache_);
    ASSERT_TRUE(waitForLines(1));
    const std::string output = readFile(file);
    // Strictly smaller: a replacement is written only when it gains bytes.
    EXPECT_LT(output.size(), input.size());
    EXPECT_EQ(lines_[0], "Optimised: photo.jpg from " + Utilities::byteSized(double(input.size())) + " to " +
                             Utilities::byteSized(double(output.size())));
    EXPECT_EQ(decoded(file), pixels);
    // Both inserted segments survive, since the run copies all markers.
    EXPECT_THAT(output, HasSubstr(std::string("Exif\0\0II*", 9)));
    EXPECT_THAT(output, HasSubstr(std::string("ICC_PROFILE\0", 12)));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(cache_->dates().at(file.string()), modifiedNs(file));
}

// A text file, a truncated JPEG and a progressive JPEG go through one processJpegs call; none is
// changed, and the three lines come in list order.
TEST_F(ImageProcessorTest, JpegsJpegtranRefusesOrCannotImproveStayByteForByte) {
    const std::string baseline = drawnJpeg(folder_, false);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"text.jpg", "not a jpeg"},
        {"truncated.jpg", baseline.substr(0, baseline.size() / 2)},
        {"progressive.jpg", drawnJpeg(folder_, true)},
    };
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
        writeFile(folder_ / name, bytes);
        paths.push_back((folder_ / name).string());
    }
    ImageProcessor().processJpegs(paths, cache_);
    // One line per file; the indexes below depend on the lines following the order of the list.
    ASSERT_TRUE(waitForLines(3));
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(readFile(folder_ / files[i].first), files[i].second) << files[i].first;
    // jpegtran refuses the first two (it says why); only the last ran clean with nothing to gain.
    EXPECT_THAT(lines_[0], ::testing::StartsWith("Not optimised: text.jpg (left as it was: jpegtran: Not a JPEG file"));
    EXPECT_THAT(lines_[1], ::testing::StartsWith("Not optimised: truncated.jpg (left as it was: jpegtran: "));
    EXPECT_EQ(lines_[2], "Optimised: progressive.jpg (already optimised)");
}

// ---- PNG ----------------------------------------------------------------------------------------

void drawPng(const fs::path& path, int seed) {
    // The width and the rectangle change with the seed, so every file differs in size and pixels.
    QImage image(64 + seed * 8, 48, QImage::Format_ARGB32);
    // A fully transparent background, so the alpha channel is part of what the optimiser must
    // keep.
    image.fill(QColor(255, 255, 255, 0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30 * seed, 100, 200));
    painter.drawRoundedRect(QRect(4, 4, 40 + seed, 30), 6, 6);
    // Painting is ended before saving, so every stroke is in the image that gets written.
    painter.end();
    // The ASSERT only leaves drawPng on failure; the calling test keeps running.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG", 100));
}

// Three PNGs go through the real engine in one call; each gets one line in list order, keeps its
// pixels and passes pngcheck, and a second run on an unchanged file finds nothing more and leaves
// its bytes.
TEST_F(ImageProcessorTest, PngsAreOptimisedOneLineEachInListOrderAndATouchFindsNothingMore) {
    std::vector<std::string> paths;
    std::vector<QImage> pixels;
    std::vector<std::uintmax_t> sizes;
    int seed = 0;
    // The names are out of alphabetical order, so list order and sorted order can be told apart.
    for (const char* name : {"c.png", "a.png", "b.png"}) {
        const fs::path file = folder_ / name;
        drawPng(file, ++seed);
        paths.push_back(file.string());
        // Pixels are read as 16-bit RGBA before optimising, so a change of colour type or bit
        // depth can still be compared.
        pixels.push_back(rgba64(file));
        sizes.push_back(fs::file_size(file));
    }
    ImageProcessor().processPngs(paths, cache_);
    ASSERT_TRUE(waitForLines(3));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const fs::path file = paths[i];
        EXPECT_EQ(lines_[i], "Optimised: " + file.filename().string() + " from " + Utilities::byteSized(double(sizes[i])) +
                                 " to " + Utilities::byteSized(double(fs::file_size(file))));
        EXPECT_EQ(rgba64(file), pixels[i]);
        EXPECT_EQ(cache_->dates().at(paths[i]), modifiedNs(file));
        // pngcheck -q exits with 0 for a file it finds valid; its output is shown on failure.
        ToolRun check = runTool("/usr/bin/pngcheck", {"-q", paths[i]}, "pngcheck");
        EXPECT_EQ(check.process.exitCode, 0) << check.output;
    }

    // Saved again unchanged (a touch): nothing to gain, the bytes stay.
    const std::string before = readFile(paths[1]);
    ImageProcessor().processPngs({paths[1]}, cache_);
    ASSERT_TRUE(waitForLines(4));
    EXPECT_EQ(lines_[3], "Optimised: a.png (already optimised)");
    EXPECT_EQ(readFile(paths[1]), before);
    // Exactly one more line: the second call posts nothing else.
    EXPECT_EQ(lines_.size(), 4u);
}

// A file with a PNG signature but junk after it is reported as truncated, is logged on stderr, and
// keeps its bytes.
TEST_F(ImageProcessorTest, ADamagedPngIsReportedAsLeftAsItWas) {
    const fs::path file = folder_ / "broken.png";
    // The signature makes the file pass as a PNG, so the failure comes from reading past its end.
    writeFile(file, std::string(kPngSignature) + "not really");
    ::testing::internal::CaptureStderr();
    ImageProcessor().processPngs({file.string()}, cache_);
    // The wait comes before stderr is collected, so the log written while processing is captured;
    // the ASSERT comes after, so the capture is always stopped even if the wait fails.
    const bool arrived = waitForLines(1);
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    ASSERT_TRUE(arrived);
    EXPECT_EQ(lines_[0], "Not optimised: broken.png (left as it was: truncated)");
    EXPECT_THAT(log, HasSubstr("Couldn't optimize " + file.string()));
    EXPECT_EQ(readFile(file), std::string(kPngSignature) + "not really");
}

// An engine double whose optimisation is a function of the test's.
class FakeEngine final : public png::Engine {
public:
    // Every optimise call is handed to the test's function, which decides the Result.
    explicit FakeEngine(std::function<Result(const std::string&)> run) : run_(std::move(run)) {}
    Result optimise(const std::string& path) override { return run_(path); }

private:
    std::function<Result(const std::string&)> run_;
};

// A maker that returns nullptr yields no engine: it is asked again on each call (two calls, two
// makes), the failure is logged, no line is posted and the file is left as it was.
TEST_F(ImageProcessorTest, AnEngineThatRefusesIsTriedAgainOnTheNextCall) {
    std::atomic<int> made{0};
    install([&made](png::Callbacks, png::Options) -> std::unique_ptr<png::Engine> {
        ++made;
        return nullptr;
    });
    const fs::path file = folder_ / "a.png";
    drawPng(file, 1);
    const std::string before = readFile(file);
    ::testing::internal::CaptureStderr();
    ImageProcessor().processPngs({file.string()}, cache_);
    ImageProcessor().processPngs({file.string()}, cache_);
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(made.load(), 2);
    EXPECT_THAT(log, HasSubstr("Can't initialize optimization engine"));
    EXPECT_EQ(MainQueue::drain(), 0u);
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(readFile(file), before);
}

// An engine that calls panic makes the processor log an internal error and call the quit hook from
// the main queue, and the file keeps its bytes.
TEST_F(ImageProcessorTest, APanicIsLoggedAndQuitsTheNormalWayFromTheMainQueue) {
    install([](png::Callbacks callbacks, png::Options) -> std::unique_ptr<png::Engine> {
        return std::make_unique<FakeEngine>([callbacks](const std::string& path) {
            callbacks.panic("pixels differ in " + path);
            Result r;
            r.outcome = Outcome::failed;
            return r;
        });
    });
    const fs::path file = folder_ / "a.png";
    drawPng(file, 1);
    const std::string before = readFile(file);
    ::testing::internal::CaptureStderr();
    ImageProcessor().processPngs({file.string()}, cache_);
    // The queue runs until the quit hook has been called at least once.
    const bool quit = MainQueue::runUntil([&] { return quits_ > 0; }, std::chrono::seconds(60));
    waitForLines(1);
    // Stderr is collected before the ASSERT, so the capture ends on every path.
    const std::string log = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
    ASSERT_TRUE(quit);
    EXPECT_THAT(log, HasSubstr("** INTERNAL ERROR: pixels differ in " + file.string()));
    EXPECT_EQ(readFile(file), before);
}

// Each outcome the engine can report maps to its own wording, and the file is never written in any
// of them.
TEST_F(ImageProcessorTest, EachEngineOutcomeHasItsOwnLine) {
    struct Case {
        Outcome outcome;
        const char* reason;
        const char* line;
    };
    const std::vector<Case> cases = {
        {Outcome::unchanged, "", "Optimised: a.png (already optimised)"},
        {Outcome::leftAlone, "an animated PNG", "Not optimised: a.png (left as it was: an animated PNG)"},
        {Outcome::failed, "not a PNG file", "Not optimised: a.png (left as it was: not a PNG file)"},
        {Outcome::notWritten, "No space left on device",
         "Optimising failed: a.png (the optimised copy could not be written: No space left on device)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case shuts the processor down before installing its own maker, so the outcome under
        // test comes from this case's engine.
        ImageProcessor::shutdown();
        lines_.clear();
        install([c](png::Callbacks, png::Options) -> std::unique_ptr<png::Engine> {
            return std::make_unique<FakeEngine>([c](const std::string& path) {
                Result r;
                r.outcome = c.outcome;
                r.reason = c.reason;
                // Reads the file's identity into r.read, so both sizes equal the real size of "png
                // bytes", 9 bytes.
                png::identityOf(path, r.read);
                r.sizeBefore = r.sizeAfter = r.read.size;
                return r;
            });
        });
        const fs::path file = folder_ / "a.png";
        writeFile(file, "png bytes");
        ImageProcessor().processPngs({file.string()}, cache_);
        ASSERT_TRUE(waitForLines(1));
        EXPECT_EQ(lines_[0], c.line);
        EXPECT_EQ(readFile(file), "png bytes");
    }
}

// ---- SVG ----------------------------------------------------------------------------------------

TEST_F(ImageProcessorTest, AnSvgTakesSvgosTextOnlyWhenItRanCleanAndWonBytes) {
    const std::string original = "<svg><!-- an editor's comment --></svg>";
    struct Case {
        std::string name, bytes;
        CompileResult reply;
        std::string after, line;
    };
    auto giving = [](std::string output, std::string exception = {}) {
        CompileResult r;
        r.output = std::move(output);
        r.exception = std::move(exception);
        return r;
    };
    // "<svg/>" is 6 bytes, hence "6.00B"; output that is equal or longer is reported as already
    // optimised and not written; an svgo exception is cut at its first line break; empty output
    // and an empty file are both refused.
    const std::vector<Case> cases = {
        {"logo.svg", original, giving("<svg/>"), "<svg/>",
         "Optimised: logo.svg from " + Utilities::byteSized(double(original.size())) + " to 6.00B"},
        {"plain.svg", "<svg/>", giving("<svg/>"), "<svg/>", "Optimised: plain.svg (already optimised)"},
        {"bigger.svg", "<svg/>", giving("<svg></svg>"), "<svg/>", "Optimised: bigger.svg (already optimised)"},
        {"broken.svg", "<svg><g></svg>", giving("", "SvgoParserError: broken.svg:1:14: Unexpected close tag\n\n> 1 |"),
         "<svg><g></svg>",
         "Not optimised: broken.svg (left as it was: svgo: SvgoParserError: broken.svg:1:14: Unexpected close tag)"},
        {"silent.svg", "<svg/> ", giving(""), "<svg/> ", "Not optimised: silent.svg (left as it was: svgo gave no image back)"},
        {"empty.svg", "", giving("<svg/>"), "", "Not optimised: empty.svg (left as it was: the file is empty)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / c.name;
        writeFile(file, c.bytes);
        // processSvg runs synchronously and returns the line itself; the lambda ignores the path
        // and returns the case's reply.
        const auto line = ImageProcessor::processSvg(file.string(), [&](const std::string&) { return c.reply; }, *cache_);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
        EXPECT_EQ(readFile(file), c.after);
        // A date is recorded for every case, including the refusals.
        EXPECT_EQ(cache_->dates().at(file.string()), modifiedNs(file));
    }
}

// ---- Links --------------------------------------------------------------------------------------

TEST_F(ImageProcessorTest, ImagesReachedThroughLinksStayInOnlyWhenTheyLeadToAnImageOfTheProject) {
    // A project with images, a source file and a hidden folder, beside an outside folder whose
    // file must never be touched.
    const fs::path project = folder_ / "project";
    const fs::path outside = folder_ / "outside";
    fs::create_directories(project / "img");
    fs::create_directories(project / ".hidden");
    fs::create_directories(outside);
    writeFile(outside / "victim.png", "theirs");
    writeFile(project / "img" / "own.png", "own");
    writeFile(project / "img" / "site.scss", ".a{}");
    writeFile(project / ".hidden" / "h.png", "hidden");
    // An absolute link from the project to the outside file.
    fs::create_symlink(outside / "victim.png", project / "img" / "out.png");
    // A relative link to an image in the same project folder; it stays.
    fs::create_symlink("own.png", project / "img" / "in.png");
    // A link dressed as a PNG that leads to a source file.
    fs::create_symlink("site.scss", project / "img" / "source.png");
    // A link into the hidden folder, whose file is not counted as an image of the project.
    fs::create_symlink("../.hidden/h.png", project / "img" / "hidden.png");
    // A folder link, so the victim is also reached as pictures/victim.png without any link in the
    // file name itself.
    fs::create_symlink(outside, project / "pictures");
    // A link to nothing; it stays in, and the optimiser reports that it cannot read it.
    fs::create_symlink("gone.png", project / "img" / "dangling.png");
    struct Case {
        std::string relative;
        std::string issue;  // "" when the image stays in
    };
    // Messages name the resolved target, so the expected text uses the canonical path.
    const std::string victim = fs::canonical(outside / "victim.png").string();
    const std::vector<Case> cases = {
        {"img/own.png", ""},
        {"img/in.png", ""},
        {"img/dangling.png", ""},  // the optimiser says it cannot read it
        {"img/out.png", "img/out.png is a link to " + victim + ", outside the project"},
        {"pictures/victim.png", "pictures/victim.png is a link to " + victim + ", outside the project"},
        {"img/source.png", "img/source.png is a link to " + fs::canonical(project / "img" / "site.scss").string() +
                               ", which is not an image of the project"},
        {"img/hidden.png", "img/hidden.png is a link to " + fs::canonical(project / ".hidden" / "h.png").string() +
                               ", which is not an image of the project"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back((project / c.relative).string());
    // Removes the refused paths from the vector in place and returns one issue for each, in list
    // order; the project is given with a trailing slash.
    const auto issues = ImageProcessor::takeOutLinksOut(project.string() + "/", paths);
    std::size_t issue = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = (project / c.relative).string();
        const bool kept = std::find(paths.begin(), paths.end(), path) != paths.end();
        EXPECT_EQ(kept, c.issue.empty());
        if (c.issue.empty()) continue;
        // Guards the index, so a missing issue fails here rather than reading past the end.
        ASSERT_LT(issue, issues.size());
        EXPECT_EQ(issues[issue].filePath, path);
        EXPECT_EQ(issues[issue].type, "Image");
        EXPECT_EQ(issues[issue].exception, c.issue + ": it was not optimised, and what it leads to was left as it was");
        ++issue;
    }
    // Exactly one issue per refused path, none extra.
    EXPECT_EQ(issue, issues.size());
    // The outside file was not touched through any of the links.
    EXPECT_EQ(readFile(outside / "victim.png"), "theirs");
}

// The engine callbacks: text goes to stderr as written, bare control characters write nothing,
// progress goes to stdout as one line, and cancelled follows the shared flag.
TEST(OptiPNGTest, TheEngineCallbacksWriteTheirTexts) {
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared, so setting it later is seen by cancelled without the callbacks being
    // rebuilt.
    const png::Callbacks c = OptiPNG::callbacks(stopping, {});
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string err, out;
    };
    const std::vector<Case> cases = {
        {"text", [&] { c.text("engine says hello\n"); }, "engine says hello\n", ""},
        // A bare line break makes no entry of its own in the stamped log.
        {"carriage return", [&] { c.control(13); }, "", ""},
        {"vertical tab", [&] { c.control(11); }, "", ""},
        {"other control", [&] { c.control(7); }, "", ""},
        {"progress", [&] { c.progress(3, 8); }, "", "current_step: 3 (total_steps: 8)\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        k.call();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // plainLog removes the stamps the log adds, so the text can be compared exactly.
        const std::string err = vantrel::test::plainLog(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(out, k.out);
    }
    EXPECT_FALSE(c.cancelled());
    // cancelled reads the flag on every call, so it flips as soon as the flag is set.
    stopping->store(true);
    EXPECT_TRUE(c.cancelled());
}

// Shutdown cancels the file in progress, drops the batch still queued, runs no completion
// callbacks and joins; a batch handed over afterwards is never run.
TEST(OptiPNGTest, ShutdownEndsTheRunningFileDropsQueuedBatchesAndJoins) {
    MainQueue::installLoop();
    std::promise<void> started;
    std::atomic<int> calls{0};
    // The fake loops until cancelled, so shutdown alone can end it.
    auto front = OptiPNG::create([&](png::Callbacks callbacks, png::Options) -> std::unique_ptr<png::Engine> {
        return std::make_unique<FakeEngine>([&, callbacks](const std::string&) {
            // Only the first call signals, so the test waits until an engine is really running.
            if (++calls == 1) started.set_value();
            // Works until told to stop, as the real engine does between its trials.
            while (!callbacks.cancelled()) std::this_thread::yield();
            Result r;
            r.outcome = Outcome::failed;
            r.reason = "cancelled";
            return r;
        });
    });
    ASSERT_TRUE(front);
    std::atomic<int> completions{0}, afterFiles{0};
    for (const char* path : {"/nowhere/one.png", "/nowhere/two.png"})
        front->processFiles({path}, [&] { ++completions; }, [&](const std::vector<Result>&) { ++afterFiles; });
    started.get_future().wait();
    // Returns only once the worker is done, so the counters below are final.
    front->shutdown();
    // Only the first file's engine was ever called; the queued batch was dropped.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(MainQueue::drain(), 0u);
    EXPECT_EQ(completions.load(), 0);
    EXPECT_EQ(afterFiles.load(), 0);
    // A batch handed over after shutdown; destroying the front end below still leaves calls at 1.
    front->processFiles({"/nowhere/three.png"}, [&] { ++completions; });
    front.reset();
    EXPECT_EQ(calls.load(), 1);
}

// Batches run in order: each file's engine call, then the batch's after-files callback with all
// its results, then the next batch's files; each completion runs once on the main queue, in batch
// order.
TEST(OptiPNGTest, EveryBatchCompletesOnceOnTheMainQueueAfterItsFilesInOrder) {
    MainQueue::installLoop();
    std::vector<std::string> seen;  // the queue's thread, then the main thread: never both at once
    std::mutex mutex;
    auto front = OptiPNG::create([&](png::Callbacks, png::Options) -> std::unique_ptr<png::Engine> {
        return std::make_unique<FakeEngine>([&](const std::string& path) {
            // The engine runs on the front end's own thread, so seen is shared and locked.
            std::lock_guard lock(mutex);
            seen.push_back("file " + path);
            Result r;
            // "b" fails, yet the batch still completes, and its results hold both files.
            r.outcome = path == "b" ? Outcome::failed : Outcome::unchanged;
            return r;
        });
    });
    ASSERT_TRUE(front);
    std::vector<std::string> completions;
    front->processFiles({"a", "b"}, [&] { completions.push_back("first"); },
                        [&](const std::vector<Result>& results) {
                            std::lock_guard lock(mutex);
                            seen.push_back("after " + std::to_string(results.size()));
                        });
    front->processFiles({"c"}, [&] { completions.push_back("second"); });
    // The completions run on the main queue, so the loop must run until both have arrived.
    ASSERT_TRUE(MainQueue::runUntil([&] { return completions.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(completions, (std::vector<std::string>{"first", "second"}));
    // Taken while reading seen, matching the lock held by the writers.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"file a", "file b", "after 2", "file c"}));
}

}  // namespace
}  // namespace vantrel::testing
