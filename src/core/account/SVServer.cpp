/*
 * Exchanges form posts, log uploads and a version check with the account server, and hands
 * invoices to the mail program. Requests share one network manager and report through callbacks
 * from the event loop; only the version check waits for its answer, in a nested loop. For mail,
 * SendInvoiceMail() settles recipient and invoice file, then ShareByMail() copies the files, has a
 * spreadsheet converted and opens the draft. installAccountServices() connects the log manager to
 * the upload here.
 */
#include "account/SVServer.h"

#include "account/Cloudconvert.h"
#include "account/MailComposer.h"
#include "account/ServerSettings.h"
#include "model/AccElement.h"
#include "model/ExternalInvoice.h"
#include "diskimage/DmgStorageManager.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "shell/GeneralHelpers.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"
#include "store/Context.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/DeveloperLog.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "store/ModelDescription.h"

#include <brunnelhaven/Config.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>

namespace {

// The header and the separators in the body must use the same value, and it must not occur in the
// uploaded text.
const QByteArray boundary = "Boundary-7MA4YWxkTLLu0UIW";

// The first call must come after the application object has been created, since the manager takes
// it as parent.
QNetworkAccessManager &network()
{
    // Parented to the application so it goes before the event loop does.
    static QNetworkAccessManager *manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

// An HTTP status means the server answered; only a request that got none
// failed on its way.
std::optional<QString> transportError(QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::NoError)
        return std::nullopt;
    // Qt reports a 404 or 500 as an error too, but the status is set then, so the caller gets the
    // body and no error.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    return reply->errorString();
}

// Passwords travel in the bodies: a redirect may not carry them to another host.
QNetworkRequest accountRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

// bounded(62) yields 0 to 61, which covers the 62 letters and digits exactly.
QString randomString(int length)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out += letters.at(int(QRandomGenerator::system()->bounded(letters.size())));
    return out;
}

QString errorLogsFolder()
{
    const QString path = QDir::home().filePath(QStringLiteral(".Sorvalin/ErrorLogs"));
    if (!QDir().mkpath(path))
        return {};
    return path;
}

// A log the server did not take stays on disk; a failure here is not reported.
void keepLog(const QString &text)
{
    const QString folder = errorLogsFolder();
    if (folder.isEmpty())
        return;
    // QSaveFile puts the file under its final name only at commit(), so an interrupted write
    // leaves no half log.
    QSaveFile file(QDir(folder).filePath(randomString(10) + QStringLiteral(".txt")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    file.commit();
}

QString therapistUserName()
{
    Therapist *therapist = TherapistManager::currentTherapist;
    return therapist ? therapist->userName() : QString();
}

}

QString SVServer::BaseAddress()
{
    return ServerSettings::accountBaseUrl();
}

// Letters, digits and "-._~" stay as they are in any case. "a b&c" becomes "a%20b%26c": a space
// turns into %20, not "+".
QByteArray SVServer::PercentEncode(const QString &text)
{
    // What a URL query allows, less ; / ? : @ & = + $ , and the space.
    return text.toUtf8().toPercentEncoding(QByteArrayLiteral("!'()*"));
}

// Keys and values are encoded before they are joined, so "&" or "=" inside a value cannot split
// it: the value "1&2" under x gives "x=1%262".
QByteArray SVServer::FormBody(const Parameters &parameters)
{
    QByteArray body;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        body += PercentEncode(it.key()) + '=' + PercentEncode(it.value());
    }
    return body;
}

// Without parameters an empty body is posted. The completion runs once, on success as well as on
// failure, and gets the text together with the transport error, if there is one.
void SVServer::PostRequest(const QString &url, const std::optional<Parameters> &parameters, Completion completion)
{
    QNetworkRequest request = accountRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A transfer that stalls this long is aborted, which also emits finished(), so the completion
    // still runs.
    request.setTransferTimeout(requestTimeoutMs);
    QNetworkReply *reply = network().post(request, parameters ? FormBody(*parameters) : QByteArray());
    // The reply is the connection's context, and deleteLater() only takes effect back in the event
    // loop, so reading it in the rest of the lambda is fine.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        const std::optional<QString> error = transportError(reply);
        const QString text = QString::fromUtf8(reply->readAll());
        if (completion)
            completion(text, error);
    });
}

// Decodes even when there is an error and passes both on; the callback has to handle an empty
// response and a set error independently.
void SVServer::DecodeBasicResponse(
    const QString &text, const std::optional<QString> &error,
    const std::function<void(const std::optional<BasicServerResponse> &, const std::optional<QString> &)> &completion)
{
    completion(BasicServerResponse::decode(text), error);
}

// For a user "anna" the name starts "ErrorLog_anna_", followed by day, month, year and time, and
// ends in "_FATAL.txt" for a fatal log.
QString SVServer::LogFileName(const QDateTime &date, bool fatal)
{
    QString user = therapistUserName();
    if (user.isEmpty())
        user = QStringLiteral("unknwon");
    return QStringLiteral("ErrorLog_") + user + QLatin1Char('_') + date.toString(QStringLiteral("dd_MM_yyyy_HH_mm_ss"))
        + (fatal ? QStringLiteral("_FATAL") : QString()) + QStringLiteral(".txt");
}

// The completion runs whether or not the upload worked, so a caller can wait for it before going
// on.
void SVServer::UploadLogFile(const QString &text, const QDateTime &date, bool fatal, std::function<void()> completion)
{
    QNetworkRequest request = accountRequest(BaseAddress() + QStringLiteral("softwarePhpScripts/uploadLogFile.php"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(uploadTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=") + boundary);

    QString logText = text;
    // Only the uploaded copy is cut at the first NUL: "ab", NUL, "cd" is sent as "ab". The lambda
    // below captures the untouched `text`, so a log kept on disk is complete.
    const qsizetype nul = logText.indexOf(QChar(u'\0'));
    if (nul >= 0)
        logText.truncate(nul);
    QByteArray body;
    // Multipart framing: each separator is "--" plus the boundary, an empty line ends the part's
    // headers, and the last separator carries a further "--". The line ends must be CRLF.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + LogFileName(date, fatal).toUtf8() + "\"\r\n";
    body += "Content-Type: text/plain\r\n";
    body += "\r\n";
    body += logText.toUtf8() + "\r\n";
    body += "--" + boundary + "--\r\n";

    QNetworkReply *reply = network().post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, text, completion = std::move(completion)] {
        reply->deleteLater();
        if (transportError(reply))
            keepLog(text);
        if (completion)
            completion();
    });
}

// Without a login, empty credentials are sent. The outcome goes to the developer log only; callers
// learn nothing of it.
void SVServer::SetProfileCount(int count)
{
    const Parameters parameters{
        {QStringLiteral("username"), AppState::loginUserName.value_or(QString())},
        {QStringLiteral("password"), AppState::loginPassword.value_or(QString())},
        {QStringLiteral("profileCount"), QString::number(count)},
    };
    PostRequest(BaseAddress() + QStringLiteral("softwarePhpScripts/setProfileCount.php"), parameters,
                [](const QString &text, const std::optional<QString> &error) {
                    if (error) {
                        LOG_DEVELOPER(QStringLiteral("Error occurred: ") + *error);
                        return;
                    }
                    const auto response = BasicServerResponse::decode(text);
                    LOG_DEVELOPER(response ? QStringLiteral("Server response: ") + response->result
                                           : QStringLiteral("Error occurred: answer is no result"));
                });
}

QString SVServer::BundleVersion()
{
    return QStringLiteral(SORVALIN_BUILD_NUMBER);
}

// Blocks until the server answers or time runs out. Every failure along the way returns false, so
// a missing connection or an unreadable answer never demands an update.
bool SVServer::IsUpdateRequired()
{
    // The random query value makes each URL different, so a cache cannot answer with an older
    // version file.
    QNetworkRequest request =
        accountRequest(BaseAddress() + QStringLiteral("/download/software/versionMacOSv4.xml?v=") + randomString(3));
    request.setTransferTimeout(versionCheckTimeoutMs);
    QNetworkReply *reply = network().get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout counts idle time, so a slow trickle could outlast it; this timer limits
    // the whole wait. With the loop as context it dies when the function returns.
    QTimer::singleShot(versionCheckTimeoutMs + 500, &loop, &QEventLoop::quit);
    // If the reply were already finished, its signal would be past and the loop would run until
    // the timer. User input is held back so that nothing else is started while this call waits.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        return false;
    }
    reply->deleteLater();
    // Unlike transportError(), this also rejects HTTP error statuses, because an error page says
    // nothing about the minimum version.
    if (reply->error() != QNetworkReply::NoError)
        return false;
    const QString text = QString::fromUtf8(reply->readAll());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<minVersion>([^<]+)</minVersion>")).match(text);
    if (!match.hasMatch())
        return false;
    const QString installed = BundleVersion();
    if (installed.isEmpty())
        return false;
    // Only 1 means that the required version is newer; equal, older and the -2 for an unreadable
    // version all count as no update.
    return CompareVersions(match.captured(1), installed) == 1;
}

// Returns 1 if a is newer, -1 if b is, 0 if they are equal and -2 if a compared part is no number.
// Parts compare as numbers: "4.2" against "4.10" gives -1, since 2 is less than 10.
int SVServer::CompareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList right = b.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // At most four parts count. A missing part reads as 0, so "4.2" equals "4.2.0". The first
    // difference decides, so an unreadable part behind it is not noticed: "5.x" against "4.1"
    // gives 1.
    for (int i = 0; i < 4; ++i) {
        if (i >= left.size() && i >= right.size())
            return 0;
        bool okLeft = true;
        bool okRight = true;
        const long long l = i < left.size() ? left.at(i).toLongLong(&okLeft) : 0;
        const long long r = i < right.size() ? right.at(i).toLongLong(&okRight) : 0;
        if (!okLeft || !okRight)
            return -2;
        if (l != r)
            return l > r ? 1 : -1;
    }
    return 0;
}

namespace {

const QString fileNotOpened = QStringLiteral("Eine Datei konnte nicht geöffnet werden. Nicht versendet.");
const QString conversionFailed = QStringLiteral("Es ist ein Fehler aufgetreten. Ist eine Internetverbindung vorhanden?");

void notifyFailure(const QString &text)
{
    UserNotification::NewNotify(QStringLiteral("Fehler"), text, UserNotification::categories::warn);
}

// Copies of the files in a new temporary folder, in order; none when one
// cannot be copied.
std::optional<QStringList> copiesForMail(const QStringList &files)
{
    const std::optional<QString> folder = lib::GetTempPath();
    if (!folder)
        return std::nullopt;
    QStringList copies;
    for (const QString &file : files) {
        QString target = QDir(*folder).filePath(QFileInfo(file).fileName());
        // Files from different folders may share a name, and QFile::copy() does not overwrite;
        // without a unique target the second copy would fail, and the whole mail with it.
        Paths::MakeUniqueFileUrl(target);
        QFile source(file);
        if (!source.copy(target)) {
            LOG_ERROR_E_IN("ShareByMail(subject:body:recipient:file:attachments:)", Paths::copyErrorText(source));
            return std::nullopt;
        }
        copies.append(target);
    }
    return copies;
}

}

// Ends silently when there is no transaction or the user enters no address; from the image
// onwards, each failure before the hand-over is logged and shown.
void SVServer::SendInvoiceMail(AccElement *accElement, const QStringList &attachments)
{
    if (!accElement)
        return;
    Client *client = accElement->billedClient();
    Person *person = client ? client->person() : nullptr;
    QString recipient = person ? person->email().trimmed() : QString();
    if (recipient.isEmpty()) {
        const std::optional<QString> typed = MessageBox::Input(
            QStringLiteral("Keine Email gespeichert"), QStringLiteral("An welche E-Mail sollen die Dateien gesendet werden?"));
        if (!typed || typed->trimmed().isEmpty())
            return;
        recipient = typed->trimmed();
        // The typed address is stored with the person, so the next invoice does not ask again.
        if (person)
            person->setEmail(recipient);
    }

    Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    // An image is only looked up when there are settings, so past the next check `settings` is not
    // null and may be used for the mail text.
    const auto image = settings ? DmgStorageManager::documentImage(Therapist::saveFolder()) : std::nullopt;
    if (!image || !DmgStorageManager::attach(*image)) {
        LOG_ERROR_IN("SendInvoiceMail(accElement:_:)", QStringLiteral("The document image could not be attached"));
        notifyFailure(fileNotOpened);
        return;
    }
    // Looked up after the attach, because a file inside a detached image would fail the isFile()
    // test.
    const ExternalInvoice *invoice = accElement->GetExternalInvoice(AccElement::Anonymity::notAnonym);
    const QString file = invoice ? invoice->filePath().toLocalFile() : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        LOG_ERROR_IN("SendInvoiceMail(accElement:_:)", QStringLiteral("The transaction has no invoice file"));
        notifyFailure(fileNotOpened);
        return;
    }

    // Marked once the mail program has the files, not before.
    QPointer<store::Context> context = accElement->context();
    ShareByMail(QStringLiteral("Ihre Rechnung"), settings->prop_emailText(), recipient, file, attachments,
                [context, accElement](bool handedOver) {
                    // With a conversion in between, this can run long after the method returned.
                    // The context is tested first, since the QPointer turns null once it is
                    // destroyed and the raw accElement pointer may only be touched after that.
                    if (handedOver && context && !accElement->isDeleted())
                        accElement->setInvoiceSentViaEmail(true);
                });
}

// Each path through this method and its callbacks ends in done(), with true only when the composer
// accepted the draft.
void SVServer::ShareByMail(const QString &subject, const QString &body, const QString &recipient,
                           const QString &file, const QStringList &attachments, ShareCompletion completion)
{
    auto done = [completion](bool handedOver) {
        if (completion)
            completion(handedOver);
    };
    // The invoice goes first; compose() relies on index 0 being the invoice and the rest being the
    // attachments.
    const std::optional<QStringList> copies = copiesForMail(QStringList{file} + attachments);
    if (!copies) {
        notifyFailure(fileNotOpened);
        done(false);
        return;
    }
    // Captures by value because, for a spreadsheet, it is called after this method has returned.
    auto compose = [subject, body, recipient, copies, done](const QString &invoice) {
        MailComposer &composer = MailComposer::current();
        if (!composer.isAvailable()) {
            LOG_ERROR_IN("ShareByMail(subject:body:recipient:file:attachments:)",
                         QStringLiteral("No mail program is available"));
            done(false);
            return;
        }
        QStringList files = *copies;
        // Swaps in the converted file; without a conversion this is the same copy again.
        files[0] = invoice;
        done(composer.compose(MailDraft{subject, body, recipient, files}));
    };
    // Anything but a spreadsheet goes out unchanged, and the completion has then run before this
    // method returns.
    if (QFileInfo(file).suffix() != QLatin1String("xlsx")) {
        compose(copies->first());
        return;
    }
    Cloudconvert::fromSettings()->createJob(copies->first(), [compose, done](const Cloudconvert::Outcome &outcome) {
        if (!outcome.file) {
            // When `notified` is set, no second message is shown for the same failure.
            if (!outcome.notified)
                notifyFailure(conversionFailed);
            done(false);
            return;
        }
        compose(*outcome.file);
    });
}

// Has to run before logs can reach the server through this uploader.
void installAccountServices()
{
    LogManager::setReservedAccountName(ServerSettings::reservedAccountName());
    const QString helloCash = ServerSettings::helloCashBaseUrl();
    // An empty setting leaves the address in Config as it was.
    if (!helloCash.isEmpty())
        Config::SetBaseAdressSetting(helloCash);
    // The date in the file name is the moment of the upload call, not a time taken from the log
    // text.
    LogManager::setUploader([](const QString &text, bool fatal, std::function<void()> done) {
        SVServer::UploadLogFile(text, QDateTime::currentDateTime(), fatal, std::move(done));
    });
}
