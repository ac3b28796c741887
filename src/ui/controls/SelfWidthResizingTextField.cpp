/*
 * Measures the text and fixes the width to it, at the start and on each text change; after setting
 * a new placeholder call updateWidth(), as that sends no textChanged.
 */
#include "controls/SelfWidthResizingTextField.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

SelfWidthResizingTextField::SelfWidthResizingTextField(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &SelfWidthResizingTextField::updateWidth);
    updateWidth();
}

int SelfWidthResizingTextField::measuredWidth() const
{
    const QString text = this->text().isEmpty() ? placeholderText() : this->text();
    const QFontMetrics metrics(font());
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QMargins m = textMargins();
    // A text 50 wide, no margins and an average character of 7 give 50 + 4 + 7 = 61, before the
    // style adds its own share.
    const int contents = metrics.horizontalAdvance(text) + m.left() + m.right() + 2 * 2 + metrics.averageCharWidth();
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(contents, metrics.height()), this).width();
}

void SelfWidthResizingTextField::updateWidth()
{
    setFixedWidth(measuredWidth());
}
