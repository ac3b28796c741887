// The stand-in's register as scripts/run starts it: in test mode, so a trial
// of the program never gets a receipt that looks valid.

#include "DevServerProcess.h"
#include "WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Sends a GET when the body is empty, else a POST, and waits for the reply. An answer that is no
// JSON object comes back as an empty object, so callers notice it as missing values.
QJsonObject call(QNetworkAccessManager &network, const QUrl &url, const QByteArray &body = {})
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer sorvalin-dev");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = body.isEmpty() ? network.get(request) : network.post(request, body);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << qPrintable(url.toString());
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

}

TEST(StandInRegisterTest, InTestModeEveryReceiptIsATestReceipt)
{
    QProcess server;
    QUrl origin;
    startDevServer(server, {QStringLiteral("--hellocash-test-mode")}, origin);
    QNetworkAccessManager network;
    // Asks for a live receipt with "invoice_testMode" false, so the test mark expected below can
    // only come from the server's own switch.
    const QJsonObject live{
        {QStringLiteral("cashier_id"), 1},
        {QStringLiteral("invoice_testMode"), false},
        {QStringLiteral("invoice_text"), QStringLiteral("Bar Bezahlung")},
        {QStringLiteral("invoice_reference"), QStringLiteral("E26001")},
        {QStringLiteral("invoice_paymentMethod"), QStringLiteral("Bar")},
        {QStringLiteral("invoice_discount_percent"), 0},
        {QStringLiteral("items"), QJsonArray{}},
    };
    const QJsonObject invoice = call(network, QUrl(origin.toString() + QStringLiteral("/api/v1/invoices")),
                                     QJsonDocument(live).toJson(QJsonDocument::Compact));
    EXPECT_EQ(invoice.value(QStringLiteral("invoice_mode")).toString(), QStringLiteral("test"));
    const QString id = invoice.value(QStringLiteral("invoice_id")).toString();
    // Without an id the next address would name no invoice, so the test ends here.
    ASSERT_FALSE(id.isEmpty());
    const QJsonObject pdf =
        call(network, QUrl(origin.toString() + QStringLiteral("/api/v1/invoices/") + id + QStringLiteral("/pdf")));
    // The PDF arrives as base64 text, so it is decoded before the search. The word is looked for
    // in the raw bytes and is found only if it stands there uncompressed.
    EXPECT_TRUE(QByteArray::fromBase64(pdf.value(QStringLiteral("pdf_base64_encoded")).toString().toLatin1())
                    .contains("TESTBELEG"));
    // kill() does not wait for the process to end, so the wait follows before the QProcess is
    // destroyed.
    server.kill();
    server.waitForFinished(kGenerousWaitMs);
}
