#pragma once
// Layout helpers of the two account screens (their interface files' part).
#include <QRect>
#include <QString>
#include <QWidget>

#include "ui/forms/FloatingLabelFields.h"
#include "ui/support/Fonts.h"

namespace vantrel::account {

// A field in a box of its own: the box's upper half holds the field's floating label, the field
// fills the lower part.
template <typename Field>
Field* fieldInBox(QWidget* parent, const QRect& box, const QString& placeholder, const char* name) {
    auto* holder = new QWidget(parent);
    holder->setGeometry(box);
    auto* field = new Field(holder);
    field->setObjectName(name);
    field->setGeometry(0, box.height() / 2 - 4, box.width(), box.height() / 2 + 4);
    field->setPlaceholderText(placeholder);
    field->setFont(helvetica(15));
    field->setFrame(false);
    field->setStyleSheet("QLineEdit { border: none; border-bottom: 1px solid rgb(218,218,218); background: white; }");
    field->awakeFromNib();
    return field;
}

}  // namespace vantrel::account
