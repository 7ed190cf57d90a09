#pragma once
// The status strip: one coloured band over the whole strip with the text of the current status
// code, and either a face ("happy-face", "sad-face") or the turning "processing" mark.
//
// Geometry, for a strip W wide and 64 high (the layout is anchored to the strip's top): the face
// fills [W−52, W−20) × [16, 48); the mark turns about (W−35, 30); the text's line box starts at
// x = 21 with its bottom 23 above the strip's bottom. Text: "Helvetica-Bold" 15, plain.
//
// Looks are decided when a code arrives (`updateStatus`), never while painting: a code that comes
// with the percentage "" or "0" restarts the mark; a percentage in progress leaves it turning.
// Orange codes show the mark and hide the face; green and red codes show their face and hide the
// mark; a code outside the table draws nothing and leaves the face as it was. Repaints and
// `todoshowing` never restart the mark. Main thread only.
#include <functional>
#include <string>

#include <QImage>
#include <QWidget>

#include "platform/Timer.h"

namespace vantrel {

class ImageView;
class Spinner;

class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;
    static constexpr qreal kSpinnerOpacity = 0.3;

    struct Look {
        bool drawn = false;  // codes outside the table draw nothing
        QColor background;
        QColor text;
        QString message;
        enum class Face { None, Happy, Sad, Spinner } face = Face::None;
    };

    // A strip with the code "100" and an empty percentage; the mark turns by `timers`' clock.
    explicit StatusBar(Timers& timers, QWidget* parent = nullptr);

    // `projectName` supplies the name shown by "101".
    void setProjectNameSource(std::function<std::string()> projectName) { projectName_ = std::move(projectName); }
    // Stores the code and the percentage text (the flag is not used) and redraws.
    void updateStatus(const std::string& code, bool todosShowing, const std::string& percentage);
    // Stores the code alone and redraws.
    void updateStatus(const std::string& code);
    // Redraws; the flag is not used.
    void todoshowing(bool flag);

    const std::string& code() const { return code_; }
    const std::string& percentage() const { return percentage_; }
    static Look lookFor(const std::string& code, const std::string& projectName, const std::string& percentage);
    Look look() const;

    // A named image as a bitmap (null for an unknown name).
    static QImage convertToCGImageFromNasImage(const QImage& image);

    // The parts, for checks: the face's view (`iv`) and the turning mark.
    ImageView* faceView() const { return iv_; }
    Spinner* spinner() const { return spinner_; }
    const QImage& currentImage() const { return currentImage_; }

    QSize sizeHint() const override { return {400, kHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void decideLooks();
    void place();

    std::string code_ = "100";
    std::string percentage_;
    std::function<std::string()> projectName_;
    QImage currentImage_;
    ImageView* iv_;
    Spinner* spinner_;
};

}  // namespace vantrel
