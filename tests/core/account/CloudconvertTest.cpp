/*
 * Drives Cloudconvert through whole conversions against the local server: create a job, query it
 * until it ends, download the PDF, delete the job. A test first arranges the server's behaviour
 * with configureCloudConvert() or scriptPath(), then calls convert(), which returns once the
 * converter is gone. It then checks three sides: the outcome handed to the callback, the server's
 * record of jobs and requests, and the notifications posted to the user. The last tests also check
 * file names and the choice of acceptable addresses directly, without a conversion.
 */
#include "AccountServer.h"

#include "account/Cloudconvert.h"
#include "model/CoreDataManager.h"
#include "shell/AppState.h"
#include "shell/LogManager.h"
#include "shell/RecordingNotificationCenter.h"
#include "shell/UserNotification.h"

#include "TempHome.h"
#include "TestOutput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString token = QStringLiteral("sorvalin-dev-cloudconvert");

// What one run reported. The counter starts at 0, so a missing completion shows as well as a
// second one.
struct Conversion
{
    int calls = 0;
    Cloudconvert::Outcome outcome;
};

class CloudconvertTest : public AccountServerTest
{
protected:
    void SetUp() override
    {
        // The base must go first: it clears the jobs and scripts an earlier test left on the
        // server.
        AccountServerTest::SetUp();
        UserNotification::resetForTests();
        workbook = home.path() + QStringLiteral("/Rechnung 2024-001.xlsx");
        writeWorkbook(workbook);
    }

    void writeWorkbook(const QString &path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Starts with the signature of a zip file, as a real workbook does. The path makes the
        // content differ from file to file, and with it the hash the first test looks for.
        file.write(QByteArray("PK\x03\x04 eine Arbeitsmappe ") + path.toUtf8());
    }

    // Converts and waits until the chain has ended (and a little longer, so
    // a second completion would show).
    Conversion convert(const QString &file, int timeLimitMs = 120000)
    {
        Conversion run;
        // There is no delete here: the converter deletes itself at the end of its chain, and the
        // QPointer turning null is the sign convert() waits for.
        auto *converter = new Cloudconvert(server().cloudConvertUrl() + QStringLiteral("v2/jobs"), token);
        // Both limits are set before createJob() starts the chain. The short interval keeps a run
        // of several queries well under a second.
        converter->pollIntervalMs = 50;
        converter->timeLimitMs = timeLimitMs;
        QPointer<Cloudconvert> alive(converter);
        // The callback writes into `run` on this stack frame, so the function must not return
        // while the chain is still going.
        converter->createJob(file, [&run](const Cloudconvert::Outcome &outcome) {
            ++run.calls;
            run.outcome = outcome;
        });
        EXPECT_TRUE(waitUntil([&] { return !alive; }));
        QTest::qWait(150);
        return run;
    }

    // Without a job the expectation fails but the test goes on, with an empty object whose fields
    // read as zero, false or empty.
    QJsonObject onlyJob()
    {
        const QJsonArray jobs = server().cloudConvertJobs();
        EXPECT_EQ(jobs.size(), 1);
        return jobs.at(0).toObject();
    }

    // The Authorization header of every request to a path beginning with `prefix`.
    QStringList authorizations(const QString &prefix)
    {
        // An entry is the method and the header value, such as "GET (none)" for a request without
        // the header. Header names are compared without regard to case, as HTTP requires.
        QStringList out;
        for (const QJsonValue &value : server().allRequests()) {
            const QJsonObject request = value.toObject();
            if (!request.value(QStringLiteral("path")).toString().startsWith(prefix))
                continue;
            QString header = QStringLiteral("(none)");
            for (const QJsonValue &pair : request.value(QStringLiteral("headers")).toArray()) {
                if (pair.toArray().at(0).toString().compare(QStringLiteral("Authorization"), Qt::CaseInsensitive) == 0)
                    header = pair.toArray().at(1).toString();
            }
            out << request.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + header;
        }
        return out;
    }

    RecordingNotificationCenter center;
    QString workbook;
};

TEST_F(CloudconvertTest, AJobThatFinishesAfterTwoPollsGivesThePdfOnceThenGoes)
{
    // Two queries find the job still running and the third finds it finished, hence the 3 polls
    // and the three GET entries below.
    server().configureCloudConvert(2, QStringLiteral("finished"));
    const Conversion run = convert(workbook);
    // A failure leaves `file` empty, so the test must stop here before it is dereferenced.
    ASSERT_EQ(run.calls, 1);
    ASSERT_TRUE(run.outcome.file);
    EXPECT_EQ(QFileInfo(*run.outcome.file).fileName(), QStringLiteral("Rechnung 2024-001.pdf"));
    QFile pdf(*run.outcome.file);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-1.4"));
    QFile source(workbook);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The server writes the SHA-256 of the upload into its PDF, which shows that the workbook
    // arrived byte for byte.
    EXPECT_TRUE(bytes.contains(QCryptographicHash::hash(source.readAll(), QCryptographicHash::Sha256).toHex()));
    keepTestOutput(*run.outcome.file);

    const QJsonObject job = onlyJob();
    EXPECT_EQ(job.value(QStringLiteral("polls")).toInt(), 3);
    EXPECT_TRUE(job.value(QStringLiteral("deleted")).toBool());
    EXPECT_EQ(job.value(QStringLiteral("downloads")).toInt(), 1);
    const QJsonObject tasks = job.value(QStringLiteral("body")).toObject().value(QStringLiteral("tasks")).toObject();
    const QJsonObject convertTask = tasks.value(QStringLiteral("Convert")).toObject();
    // Comparing QJsonValue checks the type too: the text "true", the text "1" or a missing option
    // would not pass.
    EXPECT_EQ(convertTask.value(QStringLiteral("optimize_print")), QJsonValue(true));
    EXPECT_EQ(convertTask.value(QStringLiteral("pages_fit_wide")), QJsonValue(1));
    EXPECT_EQ(convertTask.value(QStringLiteral("pages_fit_tall")), QJsonValue(1));
    EXPECT_EQ(convertTask.value(QStringLiteral("decimal_separator")), QJsonValue(QStringLiteral(",")));
    EXPECT_EQ(convertTask.value(QStringLiteral("thousands_separator")), QJsonValue(QStringLiteral(".")));

    // The token goes with create, query and delete, never to the file's host.
    const QString bearer = QStringLiteral("Bearer ") + token;
    EXPECT_EQ(authorizations(QStringLiteral("/v2/")),
              (QStringList{QStringLiteral("POST ") + bearer, QStringLiteral("GET ") + bearer,
                           QStringLiteral("GET ") + bearer, QStringLiteral("GET ") + bearer,
                           QStringLiteral("DELETE ") + bearer}));
    EXPECT_EQ(authorizations(QStringLiteral("/cloudconvert-files/")), QStringList{QStringLiteral("GET (none)")});
    EXPECT_TRUE(center.posted.isEmpty());
    // The error log must not contain the token, as it goes into the header of the API requests.
    EXPECT_FALSE(LogManager::errorLog().contains(token));
}

TEST_F(CloudconvertTest, FailuresEndTheChainWithOneCompletion)
{
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        // True where the converter itself posts the error notification. Outcome::notified hands
        // this on, so that the caller neither repeats the message nor leaves the user without one.
        bool notifiedHere;
        // False where creating the job already fails, so that there is none to delete.
        bool jobDeleted;
        // Only a job that never finishes waits for the time limit; any other
        // case must end on its answer, however slow the machine.
        int timeLimitMs = 120000;
    };
    // The first job after a reset is called job-1, so its answer can be scripted before the job
    // exists.
    const QString jobPath = QStringLiteral("/v2/jobs/job-1");
    // The job scripts cover GET alone, so creating and deleting still reach the server's normal
    // handling. With a query every 50 ms, the limit of 800 ms leaves room for about 16 queries
    // before the job that never finishes is given up.
    const Case cases[] = {
        {"error at the service", [&] { server().configureCloudConvert(1, QStringLiteral("error")); }, false, true},
        {"never finished", [&] { server().configureCloudConvert(0, QStringLiteral("never")); }, false, true, 800},
        {"no Export task",
         [&] {
             // Convert does have a file with an address here, but only the result of the Export
             // task counts.
             server().scriptPath(jobPath,
                                 R"({"data": {"id": "job-1", "status": "finished", "tasks": [{"name": "Convert",
                                    "result": {"files": [{"url": "http://127.0.0.1:1/x.pdf"}]}}]}})",
                                 QStringLiteral("GET"));
         },
         false, true},
        {"a file without url",
         [&] {
             server().scriptPath(jobPath,
                                 R"({"data": {"id": "job-1", "status": "finished", "tasks": [{"name": "Export",
                                    "result": {"files": [{"filename": "x.pdf"}]}}, {"name": "Import", "result": null}]}})",
                                 QStringLiteral("GET"));
         },
         false, true},
        {"a task without name",
         [&] {
             // Unlike the other malformed answers, this one makes the converter notify the user
             // itself.
             server().scriptPath(jobPath, R"({"data": {"id": "job-1", "status": "finished", "tasks": [{"result": null}]}})",
                                 QStringLiteral("GET"));
         },
         true, true},
        {"a result on another scheme",
         [&] {
             // The job succeeded, but an ftp address is not accepted for the download, so the run
             // ends without a file.
             server().scriptPath(jobPath,
                                 R"({"data": {"id": "job-1", "status": "finished", "tasks": [{"name": "Export",
                                    "result": {"files": [{"url": "ftp://127.0.0.1/x.pdf"}]}}]}})",
                                 QStringLiteral("GET"));
         },
         false, true},
        {"a refused token", [&] { server().scriptPath(QStringLiteral("/v2/jobs"), R"({"message": "Unauthenticated.", "code": "UNAUTHENTICATED"})", QStringLiteral("POST"), 1, 401); }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole loop, so each case must clear the scripts, jobs and
        // notifications of the one before.
        server().reset();
        center.posted.clear();
        c.arrange();
        const Conversion run = convert(workbook, c.timeLimitMs);
        EXPECT_EQ(run.calls, 1);
        EXPECT_FALSE(run.outcome.file);
        EXPECT_EQ(run.outcome.notified, c.notifiedHere);
        if (c.notifiedHere) {
            // An ASSERT, because the next lines index the first entry.
            ASSERT_EQ(center.posted.size(), 1);
            EXPECT_EQ(center.posted[0].title, QStringLiteral("Fehler"));
            EXPECT_EQ(center.posted[0].body, QStringLiteral("Es ist ein Fehler aufgetreten"));
        } else {
            EXPECT_TRUE(center.posted.isEmpty()) << "the caller tells the user";
        }
        const QJsonArray jobs = server().cloudConvertJobs();
        if (c.jobDeleted) {
            ASSERT_EQ(jobs.size(), 1);
            EXPECT_TRUE(jobs.at(0).toObject().value(QStringLiteral("deleted")).toBool());
        } else {
            EXPECT_TRUE(jobs.isEmpty());
        }
    }
}

TEST_F(CloudconvertTest, NamesTravelEscapedAndDownloadsGetPlainNames)
{
    // Quotation marks and the backslash would break a JSON text if put in unescaped, and the
    // umlaut shows whether the encoding holds.
    const QString odd = home.path() + QStringLiteral("/Rechnung \"Müller\" \\ 07.xlsx");
    writeWorkbook(odd);
    // With 0 the first query already finds the job finished.
    server().configureCloudConvert(0, QStringLiteral("finished"));
    const Conversion run = convert(odd);
    ASSERT_TRUE(run.outcome.file);
    EXPECT_EQ(onlyJob().value(QStringLiteral("filename")).toString(), QStringLiteral("Rechnung \"Müller\" \\ 07.xlsx"));
    EXPECT_EQ(QFileInfo(*run.outcome.file).fileName(), QStringLiteral("Rechnung \"Müller\" \\ 07.pdf"));

    // A result whose address ends in no usable name lands under the workbook's.
    server().reset();
    server().scriptPath(QStringLiteral("/leer/"), "%PDF-1.4 leer", QStringLiteral("GET"), 0, 200,
                        QStringLiteral("application/pdf"));
    // The reset made the next job job-1 again. The address ends in "/leer/", so its last part is
    // empty and the workbook's name is used with the suffix pdf. The "filename" in the answer has
    // no influence, so its "../" parts do not reach the target path.
    server().scriptPath(QStringLiteral("/v2/jobs/job-1"),
                        QStringLiteral(R"({"data": {"id": "job-1", "status": "finished", "tasks": [{"name": "Export",
                            "result": {"files": [{"filename": "../../evil.pdf", "url": "%1leer/"}]}}]}})")
                            .arg(server().cloudConvertUrl())
                            .toUtf8(),
                        QStringLiteral("GET"));
    const Conversion fallback = convert(workbook);
    ASSERT_TRUE(fallback.outcome.file);
    EXPECT_EQ(QFileInfo(*fallback.outcome.file).fileName(), QStringLiteral("Rechnung 2024-001.pdf"));

    const QString wb = QStringLiteral("/x/Mappe.xlsx");
    // The last parts "..", ".", nothing and a name with a leading dot are all turned down in
    // favour of the workbook's name.
    for (const char *url : {"https://h/files/..", "https://h/files/.", "https://h/", "https://h/files/.versteckt"})
        EXPECT_EQ(Cloudconvert::targetName(QUrl(QString::fromLatin1(url)), wb), QStringLiteral("Mappe.pdf")) << url;
    // The query is dropped and the escape decoded: "Rechnung%20A.pdf?sig=1" becomes "Rechnung
    // A.pdf".
    EXPECT_EQ(Cloudconvert::targetName(QUrl(QStringLiteral("https://h/f/Rechnung%20A.pdf?sig=1")), wb),
              QStringLiteral("Rechnung A.pdf"));
}

TEST_F(CloudconvertTest, AddressesMustBeHttpsOrThisMachine)
{
    // Plain http is accepted for the loopback names and addresses, with or without a port; the
    // tests above depend on that to reach the local server.
    for (const char *good : {"https://api.cloudconvert.com/v2/jobs", "http://127.0.0.1:8080/x", "http://localhost/x",
                             "http://[::1]:9/x"})
        EXPECT_TRUE(Cloudconvert::isAcceptableAddress(QUrl(QString::fromLatin1(good)))) << good;
    // Refused are http to another host, other schemes even on this machine, and https without a
    // host.
    for (const char *bad : {"http://api.cloudconvert.com/v2/jobs", "ftp://127.0.0.1/x", "file:///etc/passwd", "https://"})
        EXPECT_FALSE(Cloudconvert::isAcceptableAddress(QUrl(QString::fromLatin1(bad)))) << bad;
}

}
