/*
 * Wraps a Qt tray icon that exists only when a system tray does. setImage records the name and,
 * when there is a tray, builds the icon through imagePath and shows it.
 */
#include "platform/StatusItem.h"

#include <QIcon>
#include <QSystemTrayIcon>

#include "core/Log.h"

namespace vantrel {

StatusItem::StatusItem(std::function<std::string(const std::string&)> imagePath, QObject* parent)
    : QObject(parent), imagePath_(std::move(imagePath)) {
    // Without a tray, tray_ stays null: setImage only records the name and shown() is false.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logLine("no system tray: the status item is not shown");
        return;
    }
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(toolTip());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
        if (onActivate) onActivate();
    });
}

void StatusItem::setImage(const std::string& name) {
    image_ = name;
    if (!tray_) return;
    QIcon icon;
    icon.addFile(QString::fromStdString(imagePath_(name)), QSize(25, 22), QIcon::Normal);
    icon.addFile(QString::fromStdString(imagePath_("status-vantrel-over")), QSize(25, 22), QIcon::Selected);
    tray_->setIcon(icon);
    tray_->show();
}

bool StatusItem::shown() const { return tray_ && tray_->isVisible(); }

}  // namespace vantrel
