// The avatar picker: its pipeline into ProfileImages/, its refusals as "FlashMessage", the file
// sheet and drops.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "AccountDoubles.h"
#include "PictureFixtures.h"
#include "platform/NotificationCenter.h"
#include "ui/account/DropImageView.h"
#include "ui/support/AppImages.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// rfind with position 0 can only match at the start, so these checks test whether the file begins
// with the given bytes.
bool isJpeg(const fs::path& f) { return bytesOf(f).rfind("\xFF\xD8\xFF", 0) == 0; }
bool isPng(const fs::path& f) { return bytesOf(f).rfind("\x89PNG", 0) == 0; }
QSize sizeOf(const fs::path& f) { return QImage(QString::fromStdString(f.string())).size(); }

// Members are built in declaration order: dir comes before the paths that read it, and watch
// registers before view exists, so every FlashMessage the view posts lands in flashes.
struct Picker : ::testing::Test {
    QTemporaryDir dir;
    fs::path pictures = fs::path(dir.path().toStdString()) / "pictures";
    fs::path profile = fs::path(dir.path().toStdString()) / "support" / "ProfileImages";
    NotificationCenter centre;
    RecordingPanels panels;
    std::vector<ordered_json> flashes;
    Observation watch = centre.addObserver("FlashMessage", [this](const Notification& n) { flashes.push_back(n.userInfo); });
    DropImageView view{centre, panels, QString::fromStdString(profile.string())};

    // Only the source folder is made here; profile is left for the view to write into.
    void SetUp() override { fs::create_directories(pictures); }
    bool pick(const std::string& path) {
        const QString file = QString::fromStdString(path);
        // The suffix comes without its dot, and a name with no suffix passes nullopt, which the
        // noext case below expects to be refused.
        const QString suffix = QFileInfo(file).suffix();
        return view.tryToDealWithImage(DropImageView::loadImage(file),
                                       suffix.isEmpty() ? std::nullopt : std::optional<QString>(suffix));
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing profile folder give an empty list rather than
        // throw.
        for (const auto& e : fs::directory_iterator(profile, ec)) names.push_back(e.path().filename().string());
        // Sorted so that the comparisons do not depend on directory order.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives "" when nothing was posted or the last message has no "error" key.
    std::string lastError() const { return flashes.empty() ? "" : flashes.back().value("error", ""); }
};

}  // namespace

// A 300 × 300 JPEG gives a 500 × 500 original and 120 and 60 pixel squares, and the 120 one
// becomes the image shown.
TEST_F(Picker, ASquareJpegGivesThreeJpegCopies) {
    EXPECT_EQ(view.droppedImage().size(), AppImages::named("head@2x").size()) << "the head until a pick";
    ASSERT_TRUE(pick(drawPicture(pictures, "face.jpeg", 300, 300, "JPEG")));
    EXPECT_EQ(files(), (std::vector<std::string>{"avatar-original.jpg", "avatar-small.jpg", "avatar-small@2x.jpg"}));
    EXPECT_EQ(sizeOf(profile / "avatar-original.jpg"), QSize(500, 500));
    EXPECT_EQ(sizeOf(profile / "avatar-small@2x.jpg"), QSize(120, 120));
    EXPECT_EQ(sizeOf(profile / "avatar-small.jpg"), QSize(60, 60));
    for (const auto& f : files()) EXPECT_TRUE(isJpeg(profile / f)) << f;
    EXPECT_EQ(view.droppedImage().size(), QSize(120, 120));
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0], (ordered_json{{"error", ""}, {"field", "image"}})) << "a pick first clears";
}

TEST_F(Picker, AWidePngKeepsItsTopCentreSquare) {
    ASSERT_TRUE(pick(drawWide(pictures)));
    // 600 × 400 scaled to a width of 500 gives a height of 400 × 500 / 600 = 333.33, stored as
    // 333.
    EXPECT_EQ(sizeOf(profile / "avatar-original.png"), QSize(500, 333)) << "333.33 cut to a whole number";
    const QImage square(QString::fromStdString((profile / "avatar-small@2x.png").string()));
    ASSERT_EQ(square.size(), QSize(120, 120));
    // Pixels near the top and bottom edges are read, so both stay clear of the red and blue
    // boundary wherever scaling puts it.
    EXPECT_EQ(square.pixelColor(60, 2), QColor(Qt::red)) << "the top of the picture";
    EXPECT_EQ(square.pixelColor(60, 117), QColor(Qt::blue)) << "the picture at 240 × 160: rows 80-119 are blue";
    EXPECT_EQ(sizeOf(profile / "avatar-small.png"), QSize(60, 60));
    EXPECT_TRUE(isPng(profile / "avatar-small.png"));
}

// A good pick comes first, so the test can show that each refusal leaves its files, bytes and
// shown image alone.
TEST_F(Picker, RefusalsPostOneMessageAndChangeNothing) {
    ASSERT_TRUE(pick(drawPicture(pictures, "first.jpg", 400, 400, "JPEG")));
    const auto before = files();
    const std::string original = bytesOf(profile / "avatar-original.jpg");
    const QImage shown = view.droppedImage();
    struct Case {
        std::string path;
        const char* message;
    };
    // The size cases bracket the limits that the inclusive test below accepts: a width of 299 is
    // under 300, 300 × 501 is taller than 300 × 500, and 451 × 300 is wider than 450 × 300.
    const Case cases[] = {
        {writeGif(pictures), DropImageView::kNotJpegOrPng},
        {drawPicture(pictures, "noext", 400, 400, "PNG"), DropImageView::kNotJpegOrPng},
        {writeBytes(pictures, "broken.png", randomBytes(4096)), DropImageView::kDamaged},
        {drawPicture(pictures, "small.png", 299, 1000, "PNG"), DropImageView::kTooSmall},
        {drawPicture(pictures, "tall.png", 300, 501, "PNG"), DropImageView::kProportions},
        {drawPicture(pictures, "flat.png", 451, 300, "PNG"), DropImageView::kProportions},
    };
    // flashes is cleared each round, so index 0 is this pick's clearing message and index 1 is its
    // refusal.
    for (const auto& c : cases) {
        flashes.clear();
        EXPECT_FALSE(pick(c.path)) << c.path;
        ASSERT_EQ(flashes.size(), 2u) << c.path;
        EXPECT_EQ(flashes[1], (ordered_json{{"error", c.message}, {"field", "image"}})) << c.path;
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(bytesOf(profile / "avatar-original.jpg"), original);
    EXPECT_EQ(view.droppedImage(), shown);
}

TEST_F(Picker, ProportionLimitsAreInclusiveAndAnUpperCaseExtensionIsLowered) {
    EXPECT_TRUE(pick(drawPicture(pictures, "a.png", 300, 500, "PNG")));
    EXPECT_TRUE(pick(drawPicture(pictures, "b.jpg", 450, 300, "JPEG")));
    // The PNG pick comes after a JPEG one, and the expected list shows that the earlier .jpg
    // copies are gone.
    ASSERT_TRUE(pick(drawPicture(pictures, "shout.PNG", 400, 400, "PNG")));
    EXPECT_EQ(files(), (std::vector<std::string>{"avatar-original.png", "avatar-small.png", "avatar-small@2x.png"}))
        << "a PNG after a JPEG leaves only the PNG files, named in lower case";
    for (const auto& f : files()) EXPECT_TRUE(isPng(profile / f)) << f;
}

TEST_F(Picker, APressOpensTheFileSheetAndItsChoiceIsTaken) {
    view.openPanel();
    ASSERT_EQ(panels.fileSheets.size(), 1u);
    EXPECT_EQ(panels.fileSheets[0].message, "Please select an image for your avatar.");
    EXPECT_EQ(panels.fileSheets[0].types, (std::vector<std::string>{"jpg", "png", "jpeg", "pjpeg"}));
    // Calling the recorded sheet's chosen callback with a path acts as the user's choice and runs
    // the same pipeline as a pick.
    panels.fileSheets[0].chosen(drawPicture(pictures, "face.jpeg", 300, 300, "JPEG"));
    EXPECT_TRUE(fs::exists(profile / "avatar-original.jpg"));
}

// A local file URL can be dropped and is processed. Text and a remote URL are refused by
// canMakeImage without posting anything. Raw image data is offered but then refused on the drop,
// since it has no extension.
TEST_F(Picker, DropsTakeLocalFilesOrImageData) {
    const std::string face = drawPicture(pictures, "face.jpeg", 300, 300, "JPEG");
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(face))});
    EXPECT_TRUE(view.canMakeImage(&file));
    EXPECT_TRUE(view.performDragOperation(&file));
    EXPECT_TRUE(fs::exists(profile / "avatar-small.jpg"));

    QMimeData text;
    text.setText("just words");
    // Cleared so that the emptiness check further down covers only the two canMakeImage calls.
    flashes.clear();
    EXPECT_FALSE(view.canMakeImage(&text)) << "no drop offered";

    QMimeData remote;
    remote.setUrls({QUrl("https://example.test/face.jpeg")});
    EXPECT_FALSE(view.canMakeImage(&remote)) << "remote addresses are not fetched";
    EXPECT_TRUE(flashes.empty()) << "nothing posted while dragging";

    QMimeData data;
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::green);
    data.setImageData(picture);
    EXPECT_TRUE(view.canMakeImage(&data));
    EXPECT_FALSE(view.performDragOperation(&data));
    EXPECT_EQ(lastError(), DropImageView::kNotJpegOrPng) << "image data has no extension";
}
