/*
 * A modal dialog that shows the terms of use and asks for a choice. Clicking a radio button stores
 * the choice in m_accepted, and closing the dialog passes through done(), which turns it into the
 * result: 1 for accepted, 0 for refused.
 */
#include "account/EulaView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

EulaView::EulaView(QWidget *parent)
    : QDialog(parent)
    , m_text(new QTextBrowser(this))
    , m_choices(new QButtonGroup(this))
{
    setWindowTitle(QStringLiteral("Nutzungsbedingungen"));
    setModal(true);
    resize(620, 560);

    auto *heading = new QLabel(QStringLiteral("Bitte lesen Sie die Nutzungsbedingungen."), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    m_text->setReadOnly(true);
    // A click on a link does not replace the terms with its target.
    m_text->setOpenLinks(false);

    auto *accept = new QRadioButton(QStringLiteral("Ich akzeptiere die Nutzungsbedingungen"), this);
    auto *refuse = new QRadioButton(QStringLiteral("Ich akzeptiere die Nutzungsbedingungen nicht"), this);
    // idClicked is emitted for clicks, not for setChecked(), so this preselection does not call
    // agbAccept().
    refuse->setChecked(true);
    // The ids reach agbAccept() as its tag, where 1 means accepted.
    m_choices->addButton(accept, 1);
    m_choices->addButton(refuse, 0);
    connect(m_choices, &QButtonGroup::idClicked, this, &EulaView::agbAccept);

    auto *next = new QPushButton(QStringLiteral("Weiter"), this);
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, &EulaView::continueButton);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(next);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_text, 1);
    layout->addWidget(accept);
    layout->addWidget(refuse);
    layout->addLayout(buttons);
}

EulaView::~EulaView() = default;

void EulaView::setText(std::unique_ptr<QTextDocument> document)
{
    if (!document)
        return;
    // The browser owns its document from here on.
    QTextDocument *owned = document.release();
    // setDocument() leaves ownership with the document's parent, so this is what frees it along
    // with the browser.
    owned->setParent(m_text);
    m_text->setDocument(owned);
    m_text->setReadOnly(true);
    m_text->moveCursor(QTextCursor::Start);
    m_text->ensureCursorVisible();
}

void EulaView::agbAccept(int tag)
{
    m_accepted = tag == 1;
}

void EulaView::continueButton()
{
    close();
}

// close() on a visible dialog goes through reject() and arrives here as Rejected even after the
// user accepted, so the argument is ignored and the stored choice decides.
void EulaView::done(int)
{
    QDialog::done(m_accepted ? 1 : 0);
}
