/*
 * Implements the floating-label fields. The label is a sibling widget in the parent, not a child
 * of the field, so it can sit over the parent's upper half while the field only shows and hides it
 * on focus changes. The QPointer lets a label deleted along with the parent read as absent. The
 * end of editing reaches the single endedEditing signal by two routes: the returnPressed
 * connection and focusOutEvent.
 */
#include "ui/forms/FloatingLabelFields.h"

#include <climits>

#include <QFocusEvent>

#include "ui/Colours.h"
#include "ui/forms/Formatters.h"
#include "ui/support/Fonts.h"

namespace vantrel {

ClearingTextField::ClearingTextField(QWidget* parent) : QLineEdit(parent) {
    // Return keeps focus in the field, so no focus-out follows it; this connection is what reports
    // that editing ended with Return.
    connect(this, &QLineEdit::returnPressed, this, [this] { Q_EMIT endedEditing(TextMovement::Return); });
}

void ClearingTextField::awakeFromNib() {
    QWidget* superview = parentWidget();
    // A second call, or a call before the field has a parent, does nothing, so each field gets at
    // most one label.
    if (infoLabel_ || !superview) return;
    const QRect bounds = superview->rect();
    auto* label = new QLabel(superview);
    label->setObjectName("infoLabel");
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(bounds.x(), bounds.y(), bounds.width(), bounds.height() / 2);
    label->setFont(helveticaBold(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Colours::miniInputPlaceholder());
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lowered below the parent's other children so the field itself stays drawn above the label
    // where they overlap.
    label->lower();
    label->hide();
    infoLabel_ = label;
}

void ClearingTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (infoLabel_) {
        infoLabel_->setText(placeholderText());
        infoLabel_->show();
    }
}

void ClearingTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (infoLabel_) infoLabel_->hide();
    // The focus reason separates keyboard moves from clicks, window switches and other causes,
    // which all report Other.
    switch (event->reason()) {
        case Qt::TabFocusReason: Q_EMIT endedEditing(TextMovement::Tab); break;
        case Qt::BacktabFocusReason: Q_EMIT endedEditing(TextMovement::Backtab); break;
        default: Q_EMIT endedEditing(TextMovement::Other); break;
    }
}

InfoSecureTextField::InfoSecureTextField(QWidget* parent) : ClearingTextField(parent) {
    setEchoMode(QLineEdit::Password);
}

void attachFormatter(QLineEdit* field, Formatter* formatter) {
    // QLineEdit's default limit of 32767 would cut text before the validator saw it; INT_MAX
    // leaves the formatter as the only limit.
    field->setMaxLength(INT_MAX);
    field->setValidator(formatter);
}

}  // namespace vantrel
