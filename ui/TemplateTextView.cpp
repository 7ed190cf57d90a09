/*
 * Implements the text tiles of the template list and their container. Each tile has a standard, a
 * rollover and a selected background, plus a dotted border. It measures its own height from the
 * wrapped text. Hover changes the background only while the tile is not selected. A click on a
 * tile with a type makes it the container's one selected tile by resetting every direct-child tile
 * first. A click on a tile without a type opens the file named by its cell id, but only when
 * `openable` accepts it. The container reports the first selected direct child's cell id.
 */
#include "ui/TemplateTextView.h"

#include <sys/stat.h>

#include <QPainter>

#include "core/Log.h"
#include "ui/Colours.h"
#include "ui/support/Fonts.h"
#include "ui/support/PathBuilder.h"
#include "ui/support/TextMeasure.h"

namespace vantrel {

namespace {
// Shared by measuring and painting so the measured height fits the drawn text.
QFont tileFont() { return helvetica(13); }
}  // namespace

TemplateTextView::TemplateTextView(TileOpener& opener, const QRect& frame, QWidget* parent)
    : QWidget(parent),
      opener_(opener),
      selectedColor_(Colours::rgb(20, 36, 29)),
      rolloverColor_(Colours::rgb(70, 46, 46, 80)) {
    // Needed for move events without a pressed button, which set the pointing-hand cursor.
    setMouseTracking(true);
    setGeometry(frame);
}

void TemplateTextView::setText(const QString& text) {
    text_ = text;
    update();
}

void TemplateTextView::setFrame(const QRect& frame) {
    // Wraps the text at the new width; a measured 40.2 becomes 41 when above the minimum,
    // otherwise the minimum height is used.
    const qreal measured = TextMeasure::height(text_, tileFont(), static_cast<float>(frame.width()));
    const int height = measured > kMinimumHeight ? static_cast<int>(std::ceil(measured)) : kMinimumHeight;
    setGeometry(frame.x(), frame.y(), frame.width(), height);
}

void TemplateTextView::setStandardColor(const QColor& colour) {
    standardColor_ = colour;
    // A selected tile keeps its selected background until `reset`.
    if (!selected_) setBackground(colour);
}

void TemplateTextView::setBackground(const QColor& colour) {
    background_ = colour;
    update();
}

void TemplateTextView::makeSelected(bool selected) {
    setBackground(selectedColor_);
    selected_ = selected;
}

void TemplateTextView::reset() {
    setBackground(standardColor_);
    selected_ = false;
}

bool TemplateTextView::openable(const std::filesystem::path& file) {
    struct stat st {};
    // A stat failure, as for a missing file, or anything other than a regular file is refused.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Any execute bit, whether for owner, group or others, refuses the file.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return false;
    return file.extension() != ".desktop";
}

void TemplateTextView::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) return;
    QPainter p(this);
    p.fillRect(rect(), background_);
    auto document = TextMeasure::plainDocument(text_, tileFont());
    // Zero margin and the widget's width make the drawing wrap as the measured text did.
    document->setDocumentMargin(0);
    document->setTextWidth(width());
    document->drawContents(&p);
    // The dotted border: the bounds stroked 1 on, 1 off, clipped to the bounds.
    const QRectF bounds = rect();
    // The clip cuts the outer half of the one-pixel stroke on the edge.
    p.setClipRect(bounds);
    p.setPen(dashedPen(QColor(Qt::black), 1, {1, 1}));
    p.setBrush(Qt::NoBrush);
    p.drawPath(PathBuilder().rect(bounds).path());
}

void TemplateTextView::enterEvent(QEnterEvent*) {
    if (!selected_) setBackground(rolloverColor_);
}

void TemplateTextView::leaveEvent(QEvent*) {
    if (!selected_) setBackground(standardColor_);
}

void TemplateTextView::mouseMoveEvent(QMouseEvent*) { setCursor(Qt::PointingHandCursor); }

void TemplateTextView::mousePressEvent(QMouseEvent*) {
    if (!type_.empty()) {
        // Clears the sibling tiles, this one included, before selecting it; under another parent
        // no sibling is cleared.
        if (auto* container = qobject_cast<BoilerplateScrollContainer*>(parentWidget())) container->reset();
        setBackground(selectedColor_);
        selected_ = true;
        return;
    }
    if (!openable(cellId_)) {
        logLine("the tile's file is not one to open: " + cellId_);
        return;
    }
    opener_.open(cellId_);
}

void BoilerplateScrollContainer::reset() {
    // Only direct children are reset; tiles nested deeper keep their state.
    for (auto* tile : findChildren<TemplateTextView*>(Qt::FindDirectChildrenOnly)) tile->reset();
}

// Walks direct children in order and returns the first selected tile's cell id, or nothing when
// none is selected.
std::optional<std::string> BoilerplateScrollContainer::selectedItem() const {
    for (auto* tile : findChildren<TemplateTextView*>(Qt::FindDirectChildrenOnly))
        if (tile->selected()) return tile->cellId();
    return std::nullopt;
}

}  // namespace vantrel
