/*
 * Builds a window-modal terms dialog and hands its buttons to the std::function hooks. beginSheet
 * clears the ended_ flag and opens the dialog; endSheet runs didEndSheet at most once per opening,
 * which closes the dialog as accepted and then calls onEnded.
 */
#include "ui/TermsWindowController.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vantrel {

TermsWindowController::TermsWindowController(const std::string& termsPath, QWidget* parent) : QDialog(parent) {
    setObjectName("TermsWindowController");
    setWindowTitle("Terms and Conditions");
    setWindowModality(Qt::WindowModal);
    resize(520, 420);
    auto* layout = new QVBoxLayout(this);
    text_ = new QTextBrowser(this);
    text_->setOpenLinks(false);
    QFile file(QString::fromStdString(termsPath));
    // A file that cannot be opened leaves the view empty; a readable one is taken as UTF-8 HTML.
    if (file.open(QIODevice::ReadOnly)) text_->setHtml(QString::fromUtf8(file.readAll()));
    layout->addWidget(text_);
    auto* buttons = new QHBoxLayout();
    exit_ = new QPushButton("Exit", this);
    agree_ = new QPushButton("I Agree", this);
    agree_->setDefault(true);
    viewTerms_ = new QPushButton("View Terms", this);
    viewTerms_->setAutoDefault(false);
    buttons->addWidget(exit_);
    buttons->addWidget(viewTerms_);
    buttons->addStretch();
    buttons->addWidget(agree_);
    layout->addLayout(buttons);

    connect(agree_, &QPushButton::clicked, this, [this] {
        if (onAgree) onAgree();
        // onAgree may already have closed the dialog, so done runs only while it still shows.
        if (isVisible()) done(QDialog::Accepted);
    });
    connect(exit_, &QPushButton::clicked, this, [this] {
        if (onExit) onExit();
    });
    connect(viewTerms_, &QPushButton::clicked, this, [this] { viewTerms(); });
}

void TermsWindowController::beginSheet() {
    ended_ = false;
    open();
}

void TermsWindowController::endSheet() {
    // Calls after the first do nothing until beginSheet clears the flag again.
    if (ended_) return;
    ended_ = true;
    didEndSheet();
}

void TermsWindowController::didEndSheet() {
    done(QDialog::Accepted);
    if (onEnded) onEnded();
}

void TermsWindowController::viewTerms() {
    if (onViewTerms) onViewTerms();
}

void TermsWindowController::reject() {
    // The dialog is not closed here: Escape or the close box only call onExit, and not at all once
    // the sheet has ended.
    if (!ended_ && onExit) onExit();
}

}  // namespace vantrel
