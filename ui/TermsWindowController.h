#pragma once
// The terms sheet: the resource "Terms.html" in a read-only text view that follows no link, an
// agree, an exit and a view-terms button, shown window-modal on a parent window.
#include <functional>
#include <string>

#include <QDialog>

class QTextBrowser;
class QPushButton;

namespace vantrel {

class TermsWindowController : public QDialog {
    Q_OBJECT
public:
    // `termsPath` is the resource file; a missing file leaves the view empty.
    TermsWindowController(const std::string& termsPath, QWidget* parent);

    // Agree: the delegate's agreeTerms. Exit: the application terminates. Ended: the sheet
    // has ended (after agreeing), the delegate's agreedTerms.
    // View terms: the terms page of the account site opens in the browser; the sheet stays.
    std::function<void()> onAgree, onExit, onEnded, onViewTerms;

    // Opens the sheet window-modal on its parent.
    void beginSheet();
    // Ends the sheet (agreeTerms); closes the window and calls `onEnded`.
    void endSheet();
    void didEndSheet();
    void viewTerms();

    QTextBrowser* textView() const { return text_; }
    QPushButton* agreeButton() const { return agree_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* viewTermsButton() const { return viewTerms_; }

protected:
    // Escape or the window's close box count as the exit button while the sheet is open.
    void reject() override;

private:
    QTextBrowser* text_;
    QPushButton* agree_;
    QPushButton* exit_;
    QPushButton* viewTerms_;
    bool ended_ = false;
};

}  // namespace vantrel
