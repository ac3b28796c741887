/*
 * Gives accounting tests a started store, a logged-in therapist and a clock that they control.
 * SetUp builds on ModelFixture, hooks the clock to the member now and logs in; TearDown clears the
 * global hooks before the base goes down. The helpers insert into the store's context directly and
 * draw their ids from one shared counter.
 */
#pragma once
// A logged-in practitioner on a fresh store, recording alerts and
// notifications, with a clock the test can move.

#include "ModelFixture.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "model/BillCodeManager.h"
#include "accounting/CreateBillCode.h"
#include "model/Client.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

class AccountingFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        UserNotification::resetForTests();
        now = QDateTime(QDate(2026, 3, 10), QTime(9, 0));
        // The lambda reads the member on every call, so a test that assigns now moves the
        // program's clock at once.
        AccountingClock::provider = [this] { return now; };
        therapist = login();
        therapist->setName(QStringLiteral("Dr. Berta Praxis"));
    }
    void TearDown() override
    {
        // The provider holds this fixture's address, so it has to go before the fixture does.
        AccountingClock::provider = {};
        BillCodeRequest::pickByHand = {};
        TherapistManager::currentTherapist = nullptr;
        ModelFixture::TearDown();
    }

    // An earning booked the way the new-transaction form books it.
    AccElement *book(double amount, const QDateTime &date, const QString &type = QStringLiteral("Fortbildung"))
    {
        auto *e = context()->insert<AccElement>();
        e->setId(QStringLiteral("T") + QString::number(++counter));
        e->setType(type);
        e->setCbt(amount);
        e->setDateTime(date);
        e->setSourceName(QStringLiteral("Klara Zahler"));
        e->setSourceAdress1(QStringLiteral("Zahlergasse 1"));
        e->setSourceAdress2(QStringLiteral("1010 Wien"));
        e->setSourceId(QStringLiteral("KZ1"));
        e->setReceiverName(therapist->name());
        e->setReceiverAdress1(QStringLiteral("Praxisweg 2"));
        e->setReceiverAdress2(QStringLiteral("1020 Wien"));
        // Negative amounts draw from the spending circle, while zero and above draw from the
        // earning circle. The number is taken before the transaction joins the therapist's list.
        e->setBillCode(therapist->billCodePrinter()->GetNextBillCode(date, amount < 0 ? AccElementDirection::Spending
                                                                                      : AccElementDirection::Earning)
                           .value_or(QString()));
        therapist->addAccElement(e);
        return e;
    }

    Session *session(Client *client, double cost, const QDateTime &date)
    {
        auto *s = context()->insert<Session>();
        s->setId(QStringLiteral("S") + QString::number(++counter));
        s->setCost_(cost);
        s->setDateTime(date);
        s->setClient(client);
        return s;
    }

    // One line per alert, in the order shown, so that a test can compare a whole dialogue with one
    // list.
    QStringList alertTexts() const
    {
        QStringList out;
        for (const AlertRequest &a : boxes.alerts)
            out << a.messageText + QStringLiteral(" | ") + a.informativeText;
        return out;
    }

    RecordingMessageBox boxes;
    RecordingNotificationCenter center;
    Therapist *therapist = nullptr;
    QDateTime now;
    int counter = 0;
};
