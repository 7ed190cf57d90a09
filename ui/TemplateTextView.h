#pragma once
// A tile for one template or file: plain text (never selectable) on a background colour, with a
// dotted border inside its edge. At least 110 high; taller when its text needs it at its width.
// Coordinates are top-down.
//
// The mouse over an unselected tile shows `rolloverColor` (RGB 70, 46, 46, alpha 80), leaving
// brings back `standardColor`. A press on a tile with a `type` selects it in place (the other
// tiles of its container are reset; background `selectedColor`, RGB 20, 36, 29). A press on a
// tile without one opens the file at `cellId` through the opener, but only when it is an existing
// regular file that is not executable and not a ".desktop" entry; otherwise nothing opens and a
// line is logged.
//
// `BoilerplateScrollContainer` holds tiles: `reset` resets them all, `selectedItem` gives the
// `cellId` of the first selected one. `BoilerplateScrollView` is a plain scroll area.
#include <filesystem>
#include <optional>
#include <string>

#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "platform/EditorLauncher.h"

namespace vantrel {

class TileOpener {
public:
    virtual ~TileOpener() = default;
    virtual void open(const std::filesystem::path& file) = 0;
};

// Opens tiles' files through the editor launcher (xdg-open, then the plain-text application).
class EditorTileOpener final : public TileOpener {
public:
    explicit EditorTileOpener(EditorLauncher& launcher) : launcher_(launcher) {}
    void open(const std::filesystem::path& file) override { launcher_.open(file); }

private:
    EditorLauncher& launcher_;
};

class TemplateTextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumHeight = 110;

    TemplateTextView(TileOpener& opener, const QRect& frame, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    // Keeps the origin and width; the height follows the text (at least 110).
    void setFrame(const QRect& frame);

    void makeSelected(bool selected);
    void reset();

    const std::string& cellId() const { return cellId_; }
    void setCellId(const std::string& id) { cellId_ = id; }
    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    const QColor& standardColor() const { return standardColor_; }
    void setStandardColor(const QColor& colour);
    const std::string& type() const { return type_; }
    void setType(const std::string& type) { type_ = type; }
    const QColor& backgroundColour() const { return background_; }

    // The rule for opening a tile's file.
    static bool openable(const std::filesystem::path& file);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    void setBackground(const QColor& colour);

    TileOpener& opener_;
    QString text_;
    std::string cellId_;
    std::string type_;
    bool selected_ = false;
    QColor standardColor_ = Qt::transparent;
    QColor selectedColor_;
    QColor rolloverColor_;
    QColor background_ = Qt::transparent;
};

class BoilerplateScrollContainer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void reset();
    std::optional<std::string> selectedItem() const;
};

class BoilerplateScrollView : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;
};

}  // namespace vantrel
