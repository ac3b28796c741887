/*
 * Prepares what the tests of the payment sheets share and puts it back afterwards. A test connects
 * a register through connectRegister(), acts on a sheet, and then reads invoiceRequests() for what
 * reached the local server and notices() for what the user was told. Config and the active
 * register are static, so they would carry over into the next test if they were not reset.
 */
#pragma once
// The finances page with a cash register: HelloCash against the local
// stand-in, or cbird writing into the temporary home.

#include "DevServer.h"
#include "WaitUntil.h"
#include "FinancesPageFixture.h"
#include "MountedDocumentImage.h"

#include "finances/BrunnelhavenManager.h"
#include "model/BrunnelhavenAuthentication.h"
#include "shell/DesktopOpener.h"

#include <brunnelhaven/Config.h>

#include <QEventLoop>
#include <QTimer>

class PaymentSheetsFixture : public FinancesPageFixture
{
protected:
    void SetUp() override
    {
        FinancesPageFixture::SetUp();
        DevServer::instance().reset();
        savedToken = Config::AuthenticaterToken;
        Config::TestMode = false;
        Config::UseCustomInvoices = false;
        image = std::make_unique<MountedDocumentImage>(therapist);
    }
    // The page goes first, then the image made from the therapist, both before the base takes down
    // its own part.
    void TearDown() override
    {
        page.reset();
        image.reset();
        BrunnelhavenManager::activeBrunnelhavenObject.reset();
        Config::AuthenticaterToken = savedToken;
        Config::TestMode = false;
        Config::UseCustomInvoices = false;
        FinancesPageFixture::TearDown();
    }

    // Setup() comes last, since it reads the record from the therapist.
    void connectRegister(qint32 type, const QString &text)
    {
        auto *record = context()->insert<BrunnelhavenAuthentication>();
        record->setActiveBrunnelhavenType(type);
        record->setHelloCashAuthenticationString(text);
        therapist->setBrunnelhavenAuthentication(record);
        BrunnelhavenManager::Setup(therapist);
    }
    void connectHelloCash() { connectRegister(1, QStringLiteral("Bearer ") + devServerToken); }

    // Runs the event loop for the given time, so replies and timers are handled; a plain sleep
    // would hold them up.
    static void settle(int ms = 50)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    int invoiceRequests()
    {
        int n = 0;
        for (const DevServer::Received &r : DevServer::instance().requests())
            n += r.method == QStringLiteral("POST") && r.path.endsWith(QStringLiteral("/invoices"));
        return n;
    }
    QStringList notices() const
    {
        QStringList out;
        for (const auto &n : center.posted)
            out << n.title + QStringLiteral(" | ") + n.body;
        return out;
    }

    std::unique_ptr<MountedDocumentImage> image;
    RecordingDesktopOpener opener;
    std::shared_ptr<Authentication> savedToken;
};
