#pragma once
// Text fields whose placeholder moves to a small label above them while the user types.
//
// - `awakeFromNib` (once the field has its parent) makes `infoLabel` once: over the upper half
//   of the parent, "Helvetica-Bold" 12 px in `Colours::miniInputPlaceholder`, right-aligned,
//   clear, not editable, mouse-transparent and below the parent's other children.
// - Focus in: the label shows the field's placeholder text. Focus out: the label hides, then
//   `endedEditing` reports how editing ended (Tab, Backtab or any other reason). Return ends
//   editing too (`endedEditing(Return)`) without leaving the field.
// - InfoSecureTextField shows bullets; its text is never logged.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace vantrel {

enum class TextMovement { Return, Tab, Backtab, Other };

class ClearingTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit ClearingTextField(QWidget* parent = nullptr);
    void awakeFromNib();
    QLabel* infoLabel() const { return infoLabel_; }

Q_SIGNALS:
    void endedEditing(TextMovement movement);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPointer<QLabel> infoLabel_;
};

class InfoSecureTextField : public ClearingTextField {
    Q_OBJECT
public:
    explicit InfoSecureTextField(QWidget* parent = nullptr);
};

// Puts `formatter` on `field`: it alone limits the text (the field's own cut-off is lifted).
void attachFormatter(QLineEdit* field, class Formatter* formatter);

}  // namespace vantrel
