#pragma once
// The tray item: an image by resource name ("status-vantrel-over" in the selected mode), the
// tool tip "Vantrel", and activation calling `onActivate`. Without a system tray the state is
// kept and nothing is shown (logged once).
#include <functional>
#include <string>

#include <QObject>

class QSystemTrayIcon;

namespace vantrel {

class StatusItem : public QObject {
    Q_OBJECT
public:
    // `imagePath` maps an image name to its file.
    explicit StatusItem(std::function<std::string(const std::string&)> imagePath, QObject* parent = nullptr);

    void setImage(const std::string& name);
    const std::string& imageName() const { return image_; }
    QString toolTip() const { return "Vantrel"; }
    bool shown() const;

    std::function<void()> onActivate;

private:
    std::function<std::string(const std::string&)> imagePath_;
    std::string image_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace vantrel
