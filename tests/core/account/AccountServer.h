/*
 * Runs one server process for the whole test run and lets tests steer and question it over HTTP.
 * The environment registered near the end starts the process before the first test and stops it
 * after the last. Scripts, request lists and job lists go through call(), which waits in a local
 * event loop for the answer of a /__control path. The tests share the one AccountServer, so what a
 * test scripts stays in force until reset(), which AccountServerTest calls before each test.
 */
#pragma once
// The built sorvalin-devserver with the test accounts below, started once per
// test process on a free port; the account server client points at it.
// Header only, so the interface tests can use it too.

#include "account/ServerSettings.h"
#include "model/CoreDataManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"

#include "TempHome.h"
#include "WaitUntil.h"

#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "DevServerProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace testaccounts {
// The data keys the stand-in chose for the users.
inline const QString probeKey = QStringLiteral("TrialDataKey-sorvalin-devserver1");
// Non-ASCII letters, spaces and the characters "&", "=" and "+", which have a meaning of their own
// in form-encoded data, show whether a key survives the transport.
inline const QString oddKey = QStringLiteral("Schlüssel mit Ümlauten & =+");

// The data keys of the first and the fourth account repeat probeKey and oddKey, so change them
// together. The accounts differ in what tests need: terms accepted or not, an unconfirmed address,
// and a password change that keeps the data key or brings a new one.
inline const char accountsJson[] = R"({"users": [
  {"user": "probe", "password": "Probe2024", "dataKey": "TrialDataKey-sorvalin-devserver1",
   "country": "de", "orgId": 9, "callId": "call-probe", "eulaAccepted": 1},
  {"user": "neu", "password": "Neu12345", "eulaAccepted": 0, "country": "at", "callId": "call-neu"},
  {"user": "unbestaetigt", "password": "Pw123456", "emailConfirmed": false},
  {"user": "&=+ äö", "password": "p&=+ äö", "dataKey": "Schlüssel mit Ümlauten & =+"},
  {"user": "bleibt", "password": "Bleibt2024", "dataKey": "BleibenderSchluessel-0123456789", "changeCode": "111111",
   "resetKey": "RESET-BLEIBT"},
  {"user": "wechsel", "password": "Wechsel2024", "dataKey": "AlterSchluessel-0123456789abcdef", "changeCode": "424242",
   "newDataKeyOnChange": true}
]})";
}

class AccountServer
{
public:
    // The body comes out of a JSON string and is encoded as UTF-8 again, so it suits text bodies,
    // not a comparison of raw binary data.
    struct Received
    {
        QString method;
        QString path;
        QByteArray body;
    };

    // Built on first use. With TestMain.cpp the process leaves through _Exit, which runs no
    // destructors of statics, so the server is ended by stop() and not by this object going away.
    static AccountServer &instance()
    {
        static AccountServer server;
        return server;
    }

    QUrl origin() const { return m_origin; }
    QString baseUrl() const { return m_origin.toString() + QStringLiteral("/account/"); }
    // Nothing listens here: requests fail as with no connection.
    static QString unreachableUrl() { return QStringLiteral("http://127.0.0.1:1/account/"); }

    // The ASSERT macros need a void function and leave it at once: if the accounts file cannot be
    // written, m_process stays null and stop() has nothing to do.
    void start()
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString accounts = m_dir.filePath(QStringLiteral("accounts.json"));
        QFile file(accounts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testaccounts::accountsJson);
        // Closing flushes the buffer, so the server finds the complete JSON when it starts.
        file.close();
        m_process = std::make_unique<QProcess>();
        startDevServer(*m_process, {QStringLiteral("--accounts"), accounts}, m_origin);
    }

    // Kills the server without asking it to quit, then waits up to five seconds for it to end. A
    // second call, or one after a start() that failed early, does nothing.
    void stop()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }

    // Forgets scripts, recorded requests, uploads and account changes, and
    // points the client at the stand-in.
    void reset()
    {
        call("POST", QStringLiteral("/__control/reset"));
        ServerSettings::setAccountBaseUrlForTests(baseUrl());
    }

    // The next `times` requests to the path below /account/ (0: all) get this answer.
    void script(const QString &accountPath, const QByteArray &body, int delayMs = 0, int times = 0, int status = 200,
                const QJsonObject &headers = {})
    {
        // The body travels as a JSON string and so must be valid UTF-8. The answer is always
        // labelled text/html; scriptPath() lets the caller choose the type and the method.
        const QJsonObject command{
            {QStringLiteral("path"), QStringLiteral("/account/") + accountPath},
            {QStringLiteral("status"), status},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("body"), QString::fromUtf8(body)},
            {QStringLiteral("content_type"), QStringLiteral("text/html")},
            {QStringLiteral("delay_ms"), delayMs},
            {QStringLiteral("times"), times},
        };
        call("POST", QStringLiteral("/__control/script"), QJsonDocument(command).toJson());
    }

    // Compares the end of the path, so "login" would match "/account/login" and also
    // "/account/relogin". An empty pathEnd returns the whole list.
    QList<Received> requests(const QString &pathEnd = QString())
    {
        QList<Received> list;
        const QJsonArray entries = QJsonDocument::fromJson(call("GET", QStringLiteral("/__control/requests")))
                                       .object()
                                       .value(QStringLiteral("requests"))
                                       .toArray();
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            Received received{entry.value(QStringLiteral("method")).toString(),
                              entry.value(QStringLiteral("path")).toString(),
                              entry.value(QStringLiteral("body")).toString().toUtf8()};
            if (pathEnd.isEmpty() || received.path.endsWith(pathEnd))
                list.append(received);
        }
        return list;
    }

    // An answer of an unexpected shape ends as an empty array, because the QJson conversions fall
    // back to empty values; call() reports only a failed request.
    QJsonArray uploads()
    {
        return QJsonDocument::fromJson(call("GET", QStringLiteral("/__control/account/uploads")))
            .object()
            .value(QStringLiteral("uploads"))
            .toArray();
    }

    // The stand-in's CloudConvert: its API address and what it did.
    QString cloudConvertUrl() const { return m_origin.toString() + QLatin1Char('/'); }
    // `processing` counts the queries answered as still running before the outcome shows: with 2
    // the third query brings it.
    void configureCloudConvert(int processing, const QString &outcome)
    {
        call("POST", QStringLiteral("/__control/cloudconvert/config"),
             QJsonDocument(QJsonObject{{QStringLiteral("processing"), processing}, {QStringLiteral("outcome"), outcome}})
                 .toJson());
    }
    QJsonArray cloudConvertJobs()
    {
        return QJsonDocument::fromJson(call("GET", QStringLiteral("/__control/cloudconvert/jobs")))
            .object()
            .value(QStringLiteral("jobs"))
            .toArray();
    }
    // A script for any path of the stand-in (not only the account server's).
    void scriptPath(const QString &path, const QByteArray &body, const QString &method = {}, int times = 0,
                    int status = 200, const QString &contentType = QStringLiteral("application/json"))
    {
        // The path is taken whole, with its leading slash, where script() puts /account/ in front.
        // Naming a method leaves the others alone: a script for GET on a job does not touch the
        // DELETE of the same job.
        const QJsonObject command{
            {QStringLiteral("path"), path},        {QStringLiteral("method"), method},
            {QStringLiteral("status"), status},    {QStringLiteral("body"), QString::fromUtf8(body)},
            {QStringLiteral("times"), times},      {QStringLiteral("content_type"), contentType},
        };
        call("POST", QStringLiteral("/__control/script"), QJsonDocument(command).toJson());
    }
    // Every request the stand-in received, with its headers.
    QJsonArray allRequests()
    {
        return QJsonDocument::fromJson(call("GET", QStringLiteral("/__control/requests")))
            .object()
            .value(QStringLiteral("requests"))
            .toArray();
    }

    // Asks the server anew at each call, so it shows changes made by the code under test. An
    // unknown name gives an empty object.
    QJsonObject user(const QString &name)
    {
        const QJsonArray users = QJsonDocument::fromJson(call("GET", QStringLiteral("/__control/account/state")))
                                     .object()
                                     .value(QStringLiteral("users"))
                                     .toArray();
        for (const QJsonValue &value : users) {
            if (value.toObject().value(QStringLiteral("user")).toString() == name)
                return value.toObject();
        }
        return {};
    }

private:
    QByteArray call(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        // The reply is a child of the manager. Declared after it, the reply is destroyed first;
        // the other way round it would be deleted twice.
        QNetworkAccessManager manager;
        QNetworkRequest request(m_origin.resolved(QUrl(path)));
        request.setRawHeader("Content-Type", "application/json");
        std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context, so a timer still pending when the function returns goes
        // with it.
        QTimer::singleShot(kGenerousWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        // After a timeout the error is still NoError, so isFinished() has to be checked as well.
        // The function returns a value, which rules out ASSERT; callers then parse whatever was
        // read.
        EXPECT_TRUE(reply->isFinished() && reply->error() == QNetworkReply::NoError)
            << method.toStdString() << " " << path.toStdString() << ": " << reply->errorString().toStdString();
        return reply->readAll();
    }

    // Declared before the process, so it is destroyed after it and the accounts file outlasts the
    // server.
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QUrl m_origin;
};

class AccountServerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AccountServer::instance().start(); }
    void TearDown() override { AccountServer::instance().stop(); }
};

// Runs before main, early enough for RUN_ALL_TESTS. As an inline variable it exists once however
// many sources include this header, so the server is registered once. GoogleTest owns the object
// and deletes it.
inline const auto *accountServerEnvironment = ::testing::AddGlobalTestEnvironment(new AccountServerEnvironment);

// A fresh home, store and error log for each test, the account client pointed
// at the stand-in with its state forgotten.
class AccountServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server().reset();
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder(home.dataFolder());
        AppState::resetForTests();
        // Cleared last, so entries logged by the steps above do not count as the test's own.
        LogManager::clearForTests();
    }
    void TearDown() override
    {
        // `home` still exists here, as the fixture is destroyed after TearDown; the store is let
        // go before its folder disappears.
        CoreDataManager::resetForTests();
        CoreDataManager::setDataFolder({});
        AppState::resetForTests();
        ServerSettings::setAccountBaseUrlForTests({});
    }
    AccountServer &server() { return AccountServer::instance(); }

    // GoogleTest builds a new fixture for each test, so the environment already points to a new
    // folder when SetUp runs.
    TempHome home;
};
