/*
 * Fills both shared labels on entry; a missing text blanks its label, so no earlier button's words
 * remain.
 */
#include "controls/ChangeTextOnHoverNSButton.h"

void ChangeTextOnHoverNSButton::enterEvent(QEnterEvent *event)
{
    if (textView)
        textView->setText(text.value_or(QString()));
    if (headerTextView)
        headerTextView->setText(titleText.value_or(QString()));
    QPushButton::enterEvent(event);
}
