#include "controls/ErrorTextBox.h"

#include "shell/GeneralHelpers.h"

#include <QIcon>
#include <QLabel>
#include <QResizeEvent>

ErrorTextBox::ErrorTextBox(QWidget *parent) : QLineEdit(parent)
{
    m_errorImage = new QLabel(this);
    m_errorImage->setObjectName(QStringLiteral("errorImage"));
    m_errorImage->setScaledContents(true);
    m_errorImage->setToolTip(m_errorToolTip);
    m_errorImage->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    connect(this, &QLineEdit::textChanged, this, &ErrorTextBox::validate);
    placeImage();
    validate();
}

void ErrorTextBox::setErrorToolTip(const QString &text)
{
    m_errorToolTip = text;
    m_errorImage->setToolTip(text);
}

void ErrorTextBox::setValidationType(int type)
{
    m_validationType = type;
    validate();
}

bool ErrorTextBox::shouldShowError() const
{
    switch (m_validationType) {
    case Required:
        return text().isEmpty();
    case SocialSecurityNumber:
        return !text().isEmpty() && !IsValidSocialSecurityNumber(text());
    default:
        return false;
    }
}

void ErrorTextBox::validate()
{
    const bool show = shouldShowError();
    if (m_errorImage->isVisibleTo(this) != show)
        m_errorImage->setVisible(show);
    // The text never runs under the mark.
    setTextMargins(0, 0, show ? height() : 0, 0);
    // Drawn above whatever else the field holds.
    m_errorImage->raise();
}

void ErrorTextBox::placeImage()
{
    const int side = height();
    m_errorImage->setGeometry(width() - side, 0, side, side);
    const int inner = qMax(8, side - 8);
    m_errorImage->setContentsMargins(4, 4, 4, 4);
    m_errorImage->setPixmap(QIcon(QStringLiteral(":/images/Attention.svg")).pixmap(inner, inner));
}

void ErrorTextBox::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeImage();
    validate();
}

void ErrorTextBox::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    // Validation also runs on every drawing, as text set by a binding may
    // arrive without a change signal the field sees first.
    if (m_errorImage->isVisibleTo(this) != shouldShowError())
        validate();
}
