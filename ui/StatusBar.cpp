#include "ui/StatusBar.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/Colours.h"

namespace vantrel {

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(30);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void StatusBar::updateStatus(const std::string& code, bool, const std::string& percentage) {
    code_ = code;
    percentage_ = percentage;
    update();
}

void StatusBar::todoshowing(bool) { update(); }

StatusBar::Look StatusBar::lookFor(const std::string& code, const std::string& projectName,
                                   const std::string& percentage) {
    using Face = Look::Face;
    const QColor white(255, 255, 255);
    auto green = [&](QString text, Face face) { return Look{true, Colours::statusBarGreen(), white, text, face}; };
    auto orange = [&](QString text, Face face) {
        return Look{true, Colours::statusBarOrange(), Colours::statusBarOrangeText(), text, face};
    };
    auto red = [&](QString text, Face face) { return Look{true, Colours::statusBarRed(), white, text, face}; };
    const QString name = QString::fromStdString(projectName);
    if (code == "200" || code == "404" || code == "210") return green("Everything is a-okay!", Face::Happy);
    if (code == "201") return green("Published successfully", Face::Happy);
    if (code == "100") return orange("Working, please wait...", Face::Spinner);
    if (code == "101") return orange(QString("Publishing project %1").arg(name), Face::Spinner);
    if (code == "105")
        return orange(QString("Publishing project %1%").arg(QString::fromStdString(percentage)), Face::Spinner);
    if (code == "103") return orange("Authenticating...", Face::Spinner);
    if (code == "104") return orange("Preparing project...", Face::Spinner);
    if (code == "500") return red("Houston, we have a problem!", Face::Sad);
    if (code == "501") return red("Publish error!", Face::Sad);
    if (code == "502") return red("Error connecting to service!", Face::Sad);
    if (code == "503") return red("Unauthorised!", Face::Sad);
    return Look{};
}

StatusBar::Look StatusBar::look() const {
    return lookFor(code_, projectName_ ? projectName_() : std::string(), percentage_);
}

void StatusBar::paintEvent(QPaintEvent*) {
    const Look l = look();
    if (!l.drawn) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), l.background);

    // The face (or spinner) sits at the left, the message after it.
    const int d = std::max(10, height() - 14);
    const QRectF face(10, (height() - d) / 2.0, d, d);
    p.save();
    QPen pen(l.text, 1.6);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (l.face == Look::Face::Spinner) {
        p.drawArc(face, 90 * 16, -270 * 16);
    } else if (l.face != Look::Face::None) {
        p.drawEllipse(face);
        const qreal ex = face.width() * 0.18, ey = face.height() * 0.35;
        p.setBrush(l.text);
        p.drawEllipse(QPointF(face.center().x() - ex, face.top() + ey), 1.2, 1.2);
        p.drawEllipse(QPointF(face.center().x() + ex, face.top() + ey), 1.2, 1.2);
        p.setBrush(Qt::NoBrush);
        const QRectF mouth(face.left() + face.width() * 0.28, face.top() + face.height() * 0.45,
                           face.width() * 0.44, face.height() * 0.3);
        if (l.face == Look::Face::Happy) p.drawArc(mouth, 200 * 16, 140 * 16);
        else p.drawArc(mouth.translated(0, face.height() * 0.18), 20 * 16, 140 * 16);
    }
    p.restore();

    p.setPen(l.text);
    QFont font("Helvetica");
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRectF(face.right() + 8, 0, width() - face.right() - 16, height()),
               Qt::AlignVCenter | Qt::AlignLeft, l.message);
}

}  // namespace vantrel
