#pragma once
// The client of the CloudConvert REST API v2 that turns an Excel invoice into
// a PDF before it is mailed: it creates a job of three tasks (import from
// Base64, convert xlsx to pdf, export as URL), polls it every half second,
// downloads the result into a new temporary folder and deletes the job.
//
// The completion runs exactly once, on the main thread: with the PDF, or
// without one when anything failed. Failures that this client names itself
// (an answer that does not decode, a file that cannot be saved) are posted
// as the notification "Fehler" here and marked `notified`; the caller tells
// the user about the others. The job is deleted at the service whenever the
// chain ends after it was created. The token goes with the API requests only,
// never to the host of the result file, and is never logged.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

class Cloudconvert : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        std::optional<QString> file;
        // The failure was already shown to the user.
        bool notified = false;
    };
    using Completion = std::function<void(const Outcome &outcome)>;

    // Records of the service's answers; keys not listed are ignored.
    struct CreateTaskResponse
    {
        QString id;
        QString status;
        static std::optional<CreateTaskResponse> decode(const QByteArray &json, QString *error);
    };
    struct Files
    {
        std::optional<QString> filename;
        std::optional<QString> url;
    };
    struct Task
    {
        QString name;
        // None when the task has no "result" (or it is null).
        std::optional<QList<Files>> result;
    };
    struct ResponseObj
    {
        QString id;
        QString status;
        QList<Task> tasks;
        static std::optional<ResponseObj> decode(const QByteArray &json, QString *error);
        // The first file of a task named "Export" that has a url.
        std::optional<QString> exportUrl() const;
    };

    // `createUrl` is the jobs endpoint, a job's address is createUrl + "/" + id.
    Cloudconvert(QString createUrl, QString token);
    // The service of the settings (ServerSettings), with its time limit.
    static Cloudconvert *fromSettings();

    // Starts the conversion of the workbook. The object deletes itself after
    // the completion has run.
    void createJob(const QString &file, Completion completion);
    void poll(const QString &jobId);
    void deleteJob(const QString &id);

    // The job object for the workbook's bytes and file name.
    static QByteArray jobBody(const QByteArray &workbook, const QString &fileName);
    // https, or http to this machine only.
    static bool isAcceptableAddress(const QUrl &url);
    // The name the downloaded file gets in `folder`: the plain last component
    // of the result's path, else the workbook's base name + ".pdf".
    static QString targetName(const QUrl &resultUrl, const QString &workbook);

    const QString createUrl;
    const QString token;
    int pollIntervalMs = 500;
    int timeLimitMs = 120000;
    int requestTimeoutMs = 10000;
    int downloadTimeoutMs = 60000;

private:
    QNetworkRequest apiRequest(const QUrl &url) const;
    QUrl jobUrl(const QString &jobId) const;
    void queryAnswered(QNetworkReply *reply, const QString &jobId);
    void download(const QUrl &url);
    void downloaded(QNetworkReply *reply);
    // Ends the chain: the completion once, the job deleted, the object gone.
    void finish(const Outcome &outcome);
    void fail(bool notifyHere, const QString &why);

    QString m_workbook;
    QString m_jobId;
    QUrl m_resultUrl;
    Completion m_completion;
    QElapsedTimer m_started;
    bool m_finished = false;
};
