#pragma once
// The in-memory error log. Every caught failure of the program ends up here,
// one entry per call, with the caller's file, line and function.

#include <QString>

#include <functional>
#include <optional>

class QUrl;

// An error value as opposed to a plain message: its text is scrubbed of data
// blocks before it is logged.
struct ErrorDescription
{
    QString text;
};

void LogError(const char *file, int line, const char *function, const QString &message);
void LogError(const char *file, int line, const char *function, const ErrorDescription &error);
void LogError(const char *file, int line, const char *function, const ErrorDescription &error,
              const QString &message);
void LogFailure(const char *file, int line, const char *function, const ErrorDescription &error);

// A name of the user's where a text that may be logged is composed: a path,
// a file URL, a file's or folder's name, a name typed (client, document,
// calendar, template, contingent). The log writer puts a neutral form in its
// place (the kind of file, the program's own folder names: "…/SV_Files/….pdf"),
// so the name never reaches a line; what failed and why stay whole. Shown to
// the user (LogManager::shown), the text reads the name.
QString logName(const QString &value);
QString logName(const QUrl &url);

namespace LogManager {
// The whole log as it stands; it only ever grows.
QString errorLog();
// Replaces "data: {…})" blocks by "REMOVED" so raw bytes never reach the log.
QString scrubErrorText(const QString &text);
// The text as the log writes it: every value marked by logName in its neutral
// form, and, as a net under texts of others that embed a path (Qt's and the
// C library's file errors, an exception's text), every path, file URL and
// quoted name the same, line by line; the system's reason stays.
QString withoutUserNames(const QString &text);
// The neutral form of one name of the user's.
QString neutralName(const QString &value);
// The text with its marked names as they are, for the user to read.
QString shown(const QString &text);
// One frame of a call stack as the log keeps it: its module without the
// folders it lies in, which may be the user's (the program under the home).
QString frameText(const char *symbol);
// Empties the log; only tests use it, the program never clears its log.
void clearForTests();

// The text that would be uploaded, or nothing when the log must not be sent
// (empty log, or the reserved support account is logged in).
std::optional<QString> uploadText(const std::optional<QString> &loginUserName,
                                  const std::optional<QString> &buildNumber);

using Uploader = std::function<void(const QString &text, bool fatal, std::function<void()> done)>;
// The account-server client installs the real uploader once it exists.
void setUploader(Uploader uploader);
// The reserved account whose logs are never uploaded; a setting.
void setReservedAccountName(const QString &name);
QString reservedAccountName();
}

// true when an upload was started; `completion` then runs when it has ended.
bool UploadErrorLog(std::function<void()> completion);

#define SV_FUNC __func__
#define LOG_ERROR(message) ::LogError(__FILE__, __LINE__, SV_FUNC, (message))
#define LOG_ERROR_E(errorText) ::LogError(__FILE__, __LINE__, SV_FUNC, ::ErrorDescription{(errorText)})
#define LOG_ERROR_EM(errorText, message) \
    ::LogError(__FILE__, __LINE__, SV_FUNC, ::ErrorDescription{(errorText)}, (message))
#define LOG_FAILURE(errorText) ::LogFailure(__FILE__, __LINE__, SV_FUNC, ::ErrorDescription{(errorText)})
// For callers that log under an operation name of their own choosing.
#define LOG_ERROR_IN(function, message) ::LogError(__FILE__, __LINE__, (function), (message))
#define LOG_ERROR_E_IN(function, errorText) \
    ::LogError(__FILE__, __LINE__, (function), ::ErrorDescription{(errorText)})
