#pragma once
// A logged-in therapist on a fresh store, with recorded alerts and
// notifications, for the client pages.

#include "ModelFixture.h"

#include "clients/ClientListFilterModel.h"
#include "clients/ClientListViewController.h"
#include "clients/ClientSelection.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QApplication>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

class ClientPagesFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        UserNotification::resetForTests();
        AppState::dataKey = QStringLiteral("Datenpasswort");
        therapist = login();
    }
    void TearDown() override
    {
        TherapistManager::currentTherapist = nullptr;
        ModelFixture::TearDown();
    }

    Client *client(const QString &codeName, const QString &lastName = {}, bool active = true)
    {
        Client *c = Client::create();
        c->setId(QStringLiteral("ID") + QString::number(++counter));
        c->person()->setCodeName(codeName);
        c->person()->setFirstName(QStringLiteral("Vorname"));
        c->person()->setLastName(lastName.isEmpty() ? QStringLiteral("Nachname") : lastName);
        c->setActive(active);
        therapist->addClient(c);
        return c;
    }
    void addSessions(Client *c, int count, const QDate &last)
    {
        for (int i = 0; i < count; ++i) {
            Session *s = Session::create();
            s->setDateTime(last.addDays(i - count + 1).startOfDay());
            c->addSession(s);
        }
    }
    // The code names a pane lists, in order.
    static QStringList rows(const ClientListViewController &pane)
    {
        QStringList out;
        const ClientListFilterModel *proxy = pane.clientsArrayController();
        for (int row = 0; row < proxy->rowCount(); ++row)
            out.append(proxy->client(row)->person()->codeName());
        return out;
    }
    static QList<int> selectedRows(const ClientListViewController &pane)
    {
        QList<int> out;
        for (const QModelIndex &i : pane.clientListView()->selectionModel()->selectedRows())
            out.append(i.row());
        std::sort(out.begin(), out.end());
        return out;
    }
    static void selectRow(ClientListViewController &pane, int row)
    {
        QTableView *table = pane.clientListView();
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Each box as "header / text".
    QStringList alertTexts() const
    {
        QStringList out;
        for (const auto &a : boxes.alerts)
            out.append(a.informativeText.isEmpty() ? a.messageText : a.messageText + QStringLiteral(" / ") + a.informativeText);
        return out;
    }
    // The box of a form whose field `label` refused `typed`, as
    // alertTexts() gives it; `act` is what was not done.
    static QString notTakenBox(const QString &label, const QString &typed,
                               const QString &act = QStringLiteral("gespeichert"))
    {
        return QStringLiteral("Nicht %3 / Im Feld „%1“ wurde „%2“ nicht übernommen, darum wurde nichts %3. Bitte "
                              "geben Sie dort einen gültigen Wert ein.")
            .arg(label, typed, act);
    }
    // The word under a date field that refused `typed`.
    static QString notADate(const QString &typed)
    {
        return QStringLiteral("„%1“ ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.").arg(typed);
    }
    // Where each button of a window stands in it once its layout has
    // settled: a word appearing under a field moves none of them.
    static QList<QRect> buttonsIn(QWidget *window)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> at;
        for (const QPushButton *b : window->findChildren<QPushButton *>())
            at << QRect(b->mapTo(window, QPoint()), b->size());
        return at;
    }
    // A date typed over the whole of a date field, as a user does.
    static void typeDate(QDateEdit *date, const QString &text)
    {
        date->setFocus();
        date->selectAll();
        QTest::keyClicks(date, text);
    }

    RecordingMessageBox boxes;
    RecordingNotificationCenter center;
    Therapist *therapist = nullptr;
    int counter = 0;
};
