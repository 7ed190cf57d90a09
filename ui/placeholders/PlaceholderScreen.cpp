/*
 * A named screen that keeps an ordered list of key/value pairs and paints them, after its name and
 * the word "placeholder", one pair per line. Every value change and every `wakeUp` asks for a
 * repaint. The constructor also passes `missing` on to `Unbuilt::note`.
 */
#include "ui/placeholders/PlaceholderScreen.h"

#include <QPainter>

#include "platform/Unbuilt.h"

namespace vantrel {

PlaceholderScreen::PlaceholderScreen(std::string name, std::string missing, QWidget* parent)
    : ScreenView(parent), name_(std::move(name)) {
    setObjectName(QString::fromStdString(name_));
    setMinimumSize(200, 120);
    Unbuilt::note(missing);
}

void PlaceholderScreen::wakeUp() {
    ++wakeUps_;
    update();
}

void PlaceholderScreen::setValue(const std::string& key, const std::string& value) {
    // A linear search keeps the insertion order. An existing key is overwritten where it stands,
    // so its drawn line does not move. A new key is added at the end.
    for (auto& [k, v] : values_)
        if (k == key) {
            v = value;
            update();
            return;
        }
    values_.emplace_back(key, value);
    update();
}

std::string PlaceholderScreen::value(const std::string& key) const {
    for (const auto& [k, v] : values_)
        if (k == key) return v;
    // An absent key and a key set to an empty value give the same result here.
    return {};
}

QStringList PlaceholderScreen::lines() const {
    QStringList out{QString::fromStdString(name_), "placeholder"};
    for (const auto& [k, v] : values_) out << QString::fromStdString(k + ": " + v);
    return out;
}

void PlaceholderScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(252, 252, 252));
    p.setPen(QColor(60, 60, 60));
    QFont font("Helvetica");
    font.setPixelSize(15);
    p.setFont(font);
    // Each line is 22 px tall, starting at y 24, so the third line sits at 24 + 44 = 68. Only the
    // first line (the name) uses 15 px dark text; after it is drawn, the font switches to 13 px
    // grey for every later line.
    int y = 24;
    for (const QString& line : lines()) {
        p.drawText(QRect(16, y, width() - 32, 22), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += 22;
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(QColor(131, 131, 131));
    }
}

}  // namespace vantrel
