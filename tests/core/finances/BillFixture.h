/*
 * Builds on the accounting fixture to give bill tests a client, a BillCreation aimed at that
 * client and a configured BrunnelhavenManager. SetUp first saves the shared Config values, and
 * TearDown drops the objects made here and restores those values before the base fixture cleans
 * up. The helpers add dated sessions or a register record for the same therapist, pump the event
 * loop and flatten posted notices into text.
 */
#pragma once
// A logged-in practitioner with one client ("KL01") and a bill creation run
// the way the create-bill panel drives it.

#include "../accounting/AccountingFixture.h"

#include "WaitUntil.h"

#include "finances/BillCreation.h"
#include "finances/BrunnelhavenManager.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Person.h"

#include <brunnelhaven/Config.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

class BillFixture : public AccountingFixture
{
protected:
    void SetUp() override
    {
        AccountingFixture::SetUp();
        // Config is shared by all tests in the process, so its values are saved before anything
        // changes them. UseCustomInvoices is saved as well, which leaves tests free to switch it.
        savedToken = Config::AuthenticaterToken;
        savedTestMode = Config::TestMode;
        savedCustomInvoices = Config::UseCustomInvoices;
        client = Client::create();
        client->person()->setCodeName(QStringLiteral("KL01"));
        therapist->addClient(client);
        creation = std::make_unique<BillCreation>();
        creation->activeClient = client;
        creation->currentTaxValue = 19.0;
        creation->transactionCreationMode = TransactionCreationMode::TransactionOnly;
        BrunnelhavenManager::Setup(therapist);
        Config::TestMode = false;
    }
    void TearDown() override
    {
        // Released before the base TearDown, so the bill creation does not outlive the fixture
        // data its activeClient points into.
        creation.reset();
        BrunnelhavenManager::activeBrunnelhavenObject.reset();
        Config::TestMode = savedTestMode;
        Config::UseCustomInvoices = savedCustomInvoices;
        Config::AuthenticaterToken = savedToken;
        AppState::tutorialActive = false;
        AccountingFixture::TearDown();
    }

    QList<Session *> sessions(int count, double cost = 80)
    {
        QList<Session *> list;
        for (int i = 0; i < count; ++i) {
            // One session a day at 10:00: sessions(3) gives 1, 2 and 3 January 2026, named
            // "Sitzung 1" to "Sitzung 3".
            Session *s = session(client, cost, QDateTime(QDate(2026, 1, 1).addDays(i), QTime(10, 0)));
            s->setName(QStringLiteral("Sitzung %1").arg(i + 1));
            s->setDuration(3600);
            list.append(s);
        }
        return list;
    }

    void registerOf(qint32 type, const QString &text)
    {
        auto *record = context()->insert<BrunnelhavenAuthentication>();
        record->setActiveBrunnelhavenType(type);
        record->setHelloCashAuthenticationString(text);
        record->setCraTherapist(therapist);
    }

    // Lets queued completions run.
    static void settle()
    {
        // Handling one event can queue another, hence several rounds. Nothing here waits, so a
        // timer that is not yet due stays pending.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QStringList notices() const
    {
        QStringList out;
        for (const auto &n : center.posted)
            out << n.title + QStringLiteral(" | ") + n.body;
        return out;
    }

    std::shared_ptr<Authentication> savedToken;
    bool savedTestMode = false;
    bool savedCustomInvoices = false;
    Client *client = nullptr;
    std::unique_ptr<BillCreation> creation;
};
