/*
 * Drives the status strip from two stored texts, the status code and the percentage. `lookFor`
 * maps a code to background, text colour, message and face, and is used both when deciding and
 * when painting. `decideLooks` runs only on construction and on `updateStatus`. It shows either
 * the face view or the spinner, and sets the face image. `paintEvent` draws only the band and
 * text, so a repaint never touches the spinner. `place` positions the face view and spinner from
 * the width and reruns on each resize.
 */
#include "ui/StatusBar.h"

#include <QPainter>

#include "ui/Colours.h"
#include "ui/support/AppImages.h"
#include "ui/support/Fonts.h"
#include "ui/support/ImageView.h"
#include "ui/support/Localized.h"
#include "ui/support/Spinner.h"
#include "ui/support/YUp.h"

namespace vantrel {

// The children exist before `place` and `decideLooks` use them. The resize to 400 × 64 comes first
// so the first placement uses those sizes.
StatusBar::StatusBar(Timers& timers, QWidget* parent) : QWidget(parent) {
    iv_ = new ImageView(this);
    spinner_ = new Spinner(timers, kSpinnerOpacity, this);
    resize(400, kHeight);
    place();
    decideLooks();
}

void StatusBar::updateStatus(const std::string& code, bool, const std::string& percentage) {
    code_ = code;
    percentage_ = percentage;
    decideLooks();
    update();
}

// The stored percentage stays as it was, so the restart test below sees the earlier one.
void StatusBar::updateStatus(const std::string& code) {
    code_ = code;
    decideLooks();
    update();
}

void StatusBar::todoshowing(bool) { update(); }

// Null stays null; anything else is converted to premultiplied ARGB32.
QImage StatusBar::convertToCGImageFromNasImage(const QImage& image) {
    if (image.isNull()) return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

StatusBar::Look StatusBar::lookFor(const std::string& code, const std::string& projectName,
                                   const std::string& percentage) {
    using Face = Look::Face;
    const QColor white(255, 255, 255);
    auto green = [&](QString text) { return Look{true, Colours::statusBarGreen(), white, text, Face::Happy}; };
    auto orange = [&](QString text) {
        return Look{true, Colours::statusBarOrange(), Colours::statusBarOrangeText(), text, Face::Spinner};
    };
    auto red = [&](QString text) { return Look{true, Colours::statusBarRed(), white, text, Face::Sad}; };
    if (code == "100") return orange(localized("Working, please wait..."));
    // `%1` takes the name.
    if (code == "101") return orange(localized("Publishing project %1").arg(QString::fromStdString(projectName)));
    if (code == "103") return orange(localized("Authenticating..."));
    if (code == "104") return orange(localized("Preparing project..."));
    // The percentage precedes a literal percent sign: "45" gives "Publishing project 45%".
    if (code == "105") return orange(localized("Publishing project %1%").arg(QString::fromStdString(percentage)));
    // "404" counts as a green, all-well code.
    if (code == "200" || code == "210" || code == "404") return green(localized("Everything is a-okay!"));
    if (code == "201") return green(localized("Published successfully"));
    if (code == "500") return red(localized("Houston, we have a problem!"));
    if (code == "501") return red(localized("Publish error!"));
    if (code == "502") return red(localized("Error connecting to service!"));
    if (code == "503") return red(localized("Unauthorised!"));
    // An unknown code gets a default look: not drawn and with no face.
    return Look{};
}

StatusBar::Look StatusBar::look() const {
    // Without a name source, "101" shows an empty name.
    return lookFor(code_, projectName_ ? projectName_() : std::string(), percentage_);
}

void StatusBar::decideLooks() {
    // Runs before the look is decided, so an orange code shows the spinner again just below and a
    // green or red one keeps it hidden.
    if (percentage_.empty() || percentage_ == "0") {
        // The mark starts again; until the code says otherwise the face shows.
        spinner_->hide();
        spinner_->rebuild();
        iv_->show();
    }
    const Look l = look();
    switch (l.face) {
        case Look::Face::Happy:
        case Look::Face::Sad:
            currentImage_ = convertToCGImageFromNasImage(
                AppImages::named(l.face == Look::Face::Happy ? "happy-face" : "sad-face"));
            iv_->show();
            spinner_->hide();
            break;
        case Look::Face::Spinner:
            iv_->hide();
            spinner_->show();
            break;
        // No face: `currentImage_` keeps its earlier picture, which is set on the view again
        // below.
        case Look::Face::None: break;
    }
    iv_->setImage(currentImage_);
}

void StatusBar::place() {
    const int w = width();
    // For W = 400 the face fills [348, 380) × [16, 48) and the spinner centre is (365, 34) in
    // widget coordinates.
    iv_->setGeometry(w - 52, 16, 32, 32);
    spinner_->setCentre(QPointF(w - 35, height() - 30));
}

void StatusBar::resizeEvent(QResizeEvent*) { place(); }

void StatusBar::paintEvent(QPaintEvent*) {
    const Look l = look();
    // Codes outside the table leave the strip unpainted.
    if (!l.drawn || width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.fillRect(rect(), l.background);
    drawTextYUp(p, height(), QPointF(21, 23), l.message, helveticaBold(15), l.text);
}

}  // namespace vantrel
