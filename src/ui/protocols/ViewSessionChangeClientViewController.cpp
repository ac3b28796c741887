/*
 * Lists the therapist's clients and hands a session over to the one picked. The opener sets
 * segueObject before the dialog is used; a change of row stores selectedClient, and the change
 * button runs MoveSession(), which checks the pair and leaves the transfer to SessionManager. The
 * origin is the program's selected client, not a value of the dialog. Results are told in
 * messages, and the dialog stays open until the user closes it.
 */
#include "protocols/ViewSessionChangeClientViewController.h"

#include "clients/ClientListModel.h"
#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "model/Session.h"
#include "model/TherapistManager.h"
#include "protocols/SessionManager.h"
#include "shell/ErrorTextCreator.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

ViewSessionChangeClientViewController::ViewSessionChangeClientViewController(QWidget *parent)
    : QDialog(parent)
    , m_model(new ClientListModel(TherapistManager::currentTherapist, this))
    , m_table(new QTableView)
    , m_change(new QPushButton(QStringLiteral("Übertragen")))
{
    setWindowTitle(QStringLiteral("Session verschieben"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Zu welchem Klienten gehört diese Session?"));
    title->setProperty("role", "sectionTitle");
    layout->addWidget(title);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(ClientListModel::NameColumn, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    layout->addWidget(m_table, 1);
    auto *buttons = new QHBoxLayout;
    auto *close = new QPushButton(QStringLiteral("Schließen"));
    buttons->addStretch(1);
    buttons->addWidget(close);
    m_change->setProperty("role", "primary");
    buttons->addWidget(m_change);
    layout->addLayout(buttons);
    resize(420, 380);
    // setModel() gives the table a new selection model, so this connection must follow it.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &index) { tableView_shouldSelectRow(index.row()); });
    connect(m_change, &QPushButton::clicked, this, &ViewSessionChangeClientViewController::MoveSession);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ViewSessionChangeClientViewController::tableView_shouldSelectRow(int row)
{
    // An invalid index has row -1 and leaves the earlier pick in place.
    if (row >= 0 && row < m_model->rowCount())
        selectedClient = m_model->client(row);
}

// Nothing is changed until the checks below have passed; a missing pick or session returns without
// a message.
void ViewSessionChangeClientViewController::MoveSession()
{
    Client *target = selectedClient;
    if (!target)
        return;
    Client *origin = globalSelectedClient().value();
    // There are two ways to be the same client: the one selected in the program, or the session's
    // own, which may differ from it.
    if (target == origin || (segueObject && target == segueObject->client())) {
        MessageBox::Show(QStringLiteral(
            "Bitte wählen Sie einen anderen Klienten aus. Diese Session gehört schon zu diesem Klienten"));
        return;
    }
    Session *session = segueObject;
    if (!session)
        return;
    // The session must stand in the origin's list, because origin is passed on below as the client
    // it leaves.
    if (!origin || !origin->prop_sessions().contains(session)) {
        MessageBox::Show(QStringLiteral("Keine Session ausgewählt"));
        return;
    }
    // A billed session stays on the bill made out to its client.
    if (session->billWritten()) {
        const QStringList text =
            ErrorTextCreator().GetErrorText(ErrorMessageHandler::ErrorType::SessionLockedForModification);
        // value() gives an empty text should the list hold fewer than two.
        UserNotification::NewNotify(text.value(0), text.value(1), UserNotification::categories::info);
        return;
    }
    // Success returns the name the session was stored under; no value means the transfer failed.
    if (const auto name = SessionManager::ShiftSessionToNewClient(session, origin, target))
        MessageBox::Show(QStringLiteral("Session wurde erfolgreich übertragen!\nDie Session wurde unter dem Namen: ")
                             + *name + QStringLiteral(" gespeichert!"),
                         QStringLiteral("Fertig"));
    else
        MessageBox::Show(QStringLiteral("Beim Übertragen ist ein Fehler aufgetreten"));
}
