/*
 * Sets up the state that document tests share and undoes it afterwards. SetUp pins the clock, logs
 * in a therapist with complete sender data and sets the country to "at"; TearDown resets the
 * globals touched on the way. The make helpers insert records into the store and link them to the
 * therapist or client, billOf bundles such records into the input of an invoice, and save runs a
 * finished exporter through ExcelExporter and checks the resulting file.
 */
#pragma once
// A logged-in practitioner on a fresh store, with recorded alerts,
// notifications and opened addresses, a fixed "now", and helpers that make
// the records documents are filled from.

#include "ModelFixture.h"
#include "PackageCheck.h"
#include "TestOutput.h"
#include "TestWorkbook.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "accounting/InvoiceData.h"
#include "documents/ExcelExportBaseObj.h"
#include "documents/ExcelExporter.h"
#include "documents/TemplateManager.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "shell/CountryLocalization.h"
#include "shell/DesktopOpener.h"
#include "shell/RecordingMessageBox.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include <QDir>
#include <QTemporaryDir>

class DocumentsFixture : public ModelFixture
{
protected:
    // An override in a derived fixture has to call this one first, because its helpers need the
    // therapist created here.
    void SetUp() override
    {
        ModelFixture::SetUp();
        UserNotification::resetForTests();
        now = QDateTime(QDate(2024, 12, 25), QTime(14, 5));
        // The lambda reads the member when it is called, so a test that changes now moves the
        // clock at once. It captures this, which is why TearDown has to clear the provider before
        // the fixture is gone.
        AccountingClock::provider = [this] { return now; };
        therapist = login();
        therapist->setName(QStringLiteral("Erika Mustermann-Grün"));
        therapist->setAdressStreetHouse(QStringLiteral("Praxisgasse 3"));
        therapist->setAdressVillage(QStringLiteral("Wien"));
        therapist->setProfession(QStringLiteral("Psychotherapeutin"));
        therapist->setBankData(QStringLiteral("Musterbank\nIBAN AT61 1904 3002 3457 3201 BIC XYZ"));
        therapist->setPsychotherapyType(QStringLiteral("Systemische Familientherapie"));
        therapist->setNumberOfDaysForPayment(14);
        SetLocalization(QStringLiteral("at"));
        // Just a path: the folder is not created here, so a test can check that nothing was
        // written by checking that it does not exist.
        out = QDir(folder.path()).filePath(QStringLiteral("out"));
    }
    // Globals are put back before the base class tears down. A provider or current therapist left
    // behind would point into a finished test.
    void TearDown() override
    {
        SetLocalization(std::nullopt);
        AccountingClock::provider = {};
        Client::invoiceTemplates() = {};
        TherapistManager::currentTherapist = nullptr;
        UserNotification::resetForTests();
        ModelFixture::TearDown();
    }

    Client *makeClient(const QString &codeName = QStringLiteral("MaMu01"))
    {
        Client *c = Client::create();
        Person *p = c->person();
        p->setCodeName(codeName);
        p->setTitle(QStringLiteral("Mag."));
        p->setFirstName(QStringLiteral("Max"));
        p->setLastName(QStringLiteral("Mustermann"));
        p->setAddress1(QStringLiteral("Hauptstraße 1"));
        p->setAddress2(QStringLiteral("01067 Dresden"));
        p->setEmail(QStringLiteral("max@example.org"));
        p->setTelNr(QStringLiteral("06641234567"));
        p->setInsuranceNumber(QStringLiteral("1234010180"));
        c->setCostPerHour(100);
        // 3000 seconds are 50 minutes, the length the exporter tests give their sessions, so one
        // such session is one unit.
        c->setUnitDuration(3000);
        therapist->addClient(c);
        return c;
    }

    Session *makeSession(Client *client, double cost, const QDate &day, int minutes,
                         const QString &service = QStringLiteral("Einzelsitzung"))
    {
        Session *s = context()->insert<Session>();
        // The counter is shared with makeTransaction, so numbers run on across both kinds: two
        // sessions and then a transaction get S1, S2 and T3.
        s->setId(QStringLiteral("S") + QString::number(++counter));
        s->setName(QStringLiteral("Session ") + QString::number(counter));
        s->setCost(cost);
        s->setDateTime(QDateTime(day, QTime(10, 0)));
        // Callers give minutes and the record takes seconds: 50 becomes 3000.
        s->setDuration(minutes * 60);
        s->setTypeOfService(service);
        client->addSession(s);
        return s;
    }

    // The sign of gross decides the kind of record: a negative amount is a spending, for which no
    // invoice is made. Types other than the default serve for earnings without sessions.
    AccElement *makeTransaction(double gross, const QString &billCode, const QString &type = QStringLiteral("Sessiontransaktion"))
    {
        auto *e = context()->insert<AccElement>();
        e->setId(QStringLiteral("T") + QString::number(++counter));
        e->setType(type);
        e->setCbt(gross);
        e->setBillCode(billCode);
        e->setDateTime(now);
        therapist->addAccElement(e);
        return e;
    }

    InvoiceData billOf(Client *client, const QList<Session *> &sessions, AccElement *acc,
                       const QString &billCode = QStringLiteral("E24001"))
    {
        InvoiceData bill;
        bill.client = client;
        bill.sessions = sessions;
        bill.accElement = acc;
        bill.billCode = billCode;
        // Callers wanting an anonymous bill, or one without a target, change this field on the
        // returned copy.
        bill.target = AccElementAnonymity::notAnonym;
        return bill;
    }

    QString templatePath(const QString &name) const { return QDir(folder.path()).filePath(name); }

    ProtocolItem *box(const QString &id, const QString &header, const QString &text)
    {
        auto *item = context()->insert<ProtocolItem>();
        item->setXmlElementId(id);
        item->setHeader(header);
        item->setAttributedContent(RichText::fromPlainText(text));
        return item;
    }

    // Saves the exporter through the runner, as the pages do, keeps the file
    // and checks it as a strict reader would; its path.
    QString save(std::unique_ptr<ExcelExportBaseObj> exporter, const QString &keepAs = {})
    {
        ExcelExporter runner;
        runner.exporterList.push_back(std::move(exporter));
        const QList<QUrl> written = runner.CreateAll(false, false);
        // EXPECT instead of ASSERT, because ASSERT returns without a value and does not compile in
        // a function returning QString. Hence the separate check for an empty list before first()
        // is called.
        EXPECT_EQ(written.size(), 1);
        if (written.isEmpty())
            return {};
        const QString path = written.first().toLocalFile();
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        expectSoundPackage(path);
        keepTestOutput(path, keepAs);
        return path;
    }

    RecordingMessageBox boxes;
    RecordingNotificationCenter center;
    RecordingDesktopOpener opener;
    QTemporaryDir folder;
    QString out;
    Therapist *therapist = nullptr;
    QDateTime now;
    int counter = 0;
};
