/*
 * Builds the overlay's heading, collapse button and rich text editor, and keeps the one connection
 * that carries its edits back to a box. The overlay knows no box itself: the caller makes the
 * connection and hands it to bindMirror, which cuts the former one first, so at most one is held.
 */
#include "protocols/SessionBoxesExpandedElement.h"

#include "shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

SessionBoxesExpandedElement::SessionBoxesExpandedElement(QWidget *parent)
    : QFrame(parent), m_textBox(new QTextEdit(this)), m_titleHeader(new QLabel(this)), m_collapse(new QPushButton(this))
{
    setObjectName(QStringLiteral("sessionBoxesExpandedElement"));
    setProperty("role", QStringLiteral("card"));
    setAutoFillBackground(true);
    m_titleHeader->setObjectName(QStringLiteral("titleHeader"));
    m_titleHeader->setProperty("role", QStringLiteral("sectionTitle"));
    m_titleHeader->setFont(Theme::sectionTitleFont(font()));
    m_textBox->setObjectName(QStringLiteral("expandedTextBox"));
    m_textBox->setAcceptRichText(true);
    m_collapse->setObjectName(QStringLiteral("collapseOverlay"));
    m_collapse->setText(QStringLiteral("Verkleinern"));
    connect(m_collapse, &QPushButton::clicked, this, &SessionBoxesExpandedElement::collapseOverlay);

    auto *top = new QHBoxLayout;
    top->addWidget(m_titleHeader, 1);
    top->addWidget(m_collapse);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);
    layout->addLayout(top);
    layout->addWidget(m_textBox, 1);
    // An explicit hide keeps the overlay closed when its parent is shown; it appears only once a
    // box expands.
    hide();
}

void SessionBoxesExpandedElement::bindMirror(QMetaObject::Connection mirror)
{
    disposeBindings();
    m_mirror = mirror;
}

void SessionBoxesExpandedElement::disposeBindings()
{
    QObject::disconnect(m_mirror);
    // The empty handle lets isMirrored() report false and makes a second call do nothing.
    m_mirror = {};
}

void SessionBoxesExpandedElement::collapseOverlay()
{
    disposeBindings();
    hide();
}
