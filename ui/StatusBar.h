#pragma once
// The status strip: one coloured band with the text and face of the hub's code.
#include <functional>
#include <string>

#include <QWidget>

namespace vantrel {

class StatusBar : public QWidget {
    Q_OBJECT
public:
    struct Look {
        bool drawn = false;  // unknown codes draw nothing
        QColor background;
        QColor text;
        QString message;
        enum class Face { None, Happy, Sad, Spinner } face = Face::None;
    };

    explicit StatusBar(QWidget* parent = nullptr);

    // `projectName` supplies the name shown by "101".
    void setProjectNameSource(std::function<std::string()> projectName) { projectName_ = std::move(projectName); }
    void updateStatus(const std::string& code, bool todosShowing, const std::string& percentage);
    void todoshowing(bool flag);

    const std::string& code() const { return code_; }
    const std::string& percentage() const { return percentage_; }
    static Look lookFor(const std::string& code, const std::string& projectName, const std::string& percentage);
    Look look() const;

    QSize sizeHint() const override { return {400, 30}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string code_;
    std::string percentage_ = "0";
    std::function<std::string()> projectName_;
};

}  // namespace vantrel
