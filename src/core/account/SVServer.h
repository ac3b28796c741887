#pragma once
// The account server: its form POST, the error-log upload, the profile count
// and the minimum-version check. Every completion runs on the main thread.

#include "account/BasicServerResponse.h"

#include <QMap>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

class AccElement;
class QDateTime;

class SVServer
{
public:
    SVServer() = delete;

    using Parameters = QMap<QString, QString>;
    // The answer body as text (empty when none came) and, only when the
    // request failed on its way, the transport error. The HTTP status is not
    // looked at: the server tells failures in the answer text.
    using Completion = std::function<void(const QString &answerText, const std::optional<QString> &error)>;

    // The account server's base address, ending with "/".
    static QString BaseAddress();

    static void PostRequest(const QString &url, const std::optional<Parameters> &parameters, Completion completion);
    static void DecodeBasicResponse(const QString &text, const std::optional<QString> &error,
                                    const std::function<void(const std::optional<BasicServerResponse> &,
                                                             const std::optional<QString> &)> &completion);

    // Posts the log as a file; when the server cannot be reached the text is
    // kept in ~/.Sorvalin/ErrorLogs. `completion` runs in either case.
    static void UploadLogFile(const QString &text, const QDateTime &date, bool fatal,
                              std::function<void()> completion = {});
    static void SetProfileCount(int count);

    // true when the server names a minimum version above ours; false on any
    // failure. Waits at most versionCheckTimeoutMs, ignoring user input meanwhile.
    static bool IsUpdateRequired();
    static int CompareVersions(const QString &a, const QString &b);

    // The form body: name=value pairs joined by "&", both percent-encoded.
    static QByteArray FormBody(const Parameters &parameters);
    static QByteArray PercentEncode(const QString &text);
    // "ErrorLog_<user>_<dd_MM_yyyy_HH_mm_ss>[_FATAL].txt"
    static QString LogFileName(const QDateTime &date, bool fatal);

    // Hands the transaction's invoice to the user's mail program: the
    // recipient from the billed client's person (asked for when missing and
    // then stored there), the invoice file from the document image, an Excel
    // invoice converted to PDF first. Returns at once; the transaction is
    // marked as mailed once the mail program has been started.
    static void SendInvoiceMail(AccElement *accElement, const QStringList &attachments = {});
    // true when the mail program was started with the files.
    using ShareCompletion = std::function<void(bool handedOver)>;
    // Copies the files into a temporary folder (the image may be detached
    // before the mail program reads them), converts an "xlsx" file to PDF and
    // starts the mail program. The completion runs once.
    static void ShareByMail(const QString &subject, const QString &body, const QString &recipient,
                            const QString &file, const QStringList &attachments, ShareCompletion completion = {});

    // The build number sent as "srcVersion" and compared by the version check.
    static QString BundleVersion();

    static inline int requestTimeoutMs = 60000;
    static inline int uploadTimeoutMs = 10000;
    static inline int versionCheckTimeoutMs = 3000;
};

// Connects the error log's upload to the account server and applies the
// reserved account name and the HelloCash address of the settings; the
// application calls it once at start, before any request.
void installAccountServices();
