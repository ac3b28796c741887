#pragma once
// The in-memory error log. Every caught failure of the program ends up here,
// one entry per call, with the caller's file, line and function.

#include <QString>

#include <functional>
#include <optional>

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

namespace LogManager {
// The whole log as it stands; it only ever grows.
QString errorLog();
// Replaces "data: {…})" blocks by "REMOVED" so raw bytes never reach the log.
QString scrubErrorText(const QString &text);
// The text without any name of the user's: every absolute path, path under
// the home or file URL, every file named in Qt's file errors and all that the
// program quotes between „ and “ become „…“; the kind of failure and the
// system's reason stay. Applied to every line the log writes.
QString withoutUserNames(const QString &text);
// A folder whose entries the program names itself, as the folder of mounted
// images: the log shows it as „…“ and keeps an entry's name, so a line still
// tells which image and what follows the path.
void addFolderOfProgramNames(const QString &folder);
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
