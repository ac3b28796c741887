/*
 * Shows which client is selected and, after a confirmation, hands the deletion to a callback. The
 * selection comes from globalSelectedClient, which is made outside this widget; showClient turns
 * it into text at construction and again whenever it changes. The button leads to
 * BtnDelete_Client, which asks first and then calls deleteClientFunc, so no data is deleted by
 * code in this class itself.
 */
#include "clients/ManageClientDeleteSubViewController.h"

#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ManageClientDeleteSubViewController::ManageClientDeleteSubViewController(QWidget *parent)
    : QWidget(parent), m_clientName(new QLabel(this)), m_delete(new QPushButton(QStringLiteral("Profil löschen"), this))
{
    setObjectName(QStringLiteral("deleteSection"));
    auto *title = new QLabel(QStringLiteral("Profil löschen"), this);
    title->setProperty("role", QStringLiteral("pageTitle"));
    title->setFont(Theme::pageTitleFont(title->font()));
    auto *explanation = new QLabel(
        QStringLiteral("Wählen Sie links das Profil, das gelöscht werden soll. Gelöscht werden das Profil mit allen "
                       "Sessions, Protokollen und Dokumenten. Das kann nicht rückgängig gemacht werden."),
        this);
    explanation->setWordWrap(true);
    m_clientName->setObjectName(QStringLiteral("selectedClientName"));
    m_clientName->setFont(Theme::sectionTitleFont(m_clientName->font()));
    m_delete->setObjectName(QStringLiteral("btnDeleteClient"));
    m_delete->setProperty("role", QStringLiteral("danger"));
    connect(m_delete, &QPushButton::clicked, this, &ManageClientDeleteSubViewController::BtnDelete_Client);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacingLarge);
    layout->addWidget(title);
    layout->addWidget(explanation);
    layout->addWidget(m_clientName);
    layout->addWidget(m_delete, 0, Qt::AlignLeft);
    layout->addStretch(1);

    // Fills the label for the client already selected when the page opens; the observer below
    // takes care of later selections.
    showClient();
    globalSelectedClient().observe(this, [this](Client *) { showClient(); });
}

// Reads the current selection afresh, which is why the observer can ignore the client it is
// passed. With no client the label says so instead of staying empty.
void ManageClientDeleteSubViewController::showClient()
{
    const Client *c = globalSelectedClient().value();
    m_clientName->setText(c ? QStringLiteral("Ausgewählt: ") + c->nameToShowWithActiveState()
                            : QStringLiteral("Kein Profil ausgewählt"));
}

// Any answer but yes ends here, before the callback is reached.
void ManageClientDeleteSubViewController::BtnDelete_Client()
{
    if (!MessageBox::Question(QStringLiteral("Soll der ausgewählte Klient wirklich gelöscht werden?\nAchung: Es werden "
                                             "sämtliche Daten des ausgewählten Profils gelöscht!")))
        return;
    // The owner supplies the callback. While none is set, confirming has no effect.
    if (deleteClientFunc)
        deleteClientFunc();
}
