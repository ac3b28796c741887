#pragma once
// Small operations shared across the program: tracked temporary folders,
// record codes, customer numbers, the social-security number check, and
// date and duration parsing.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TherapistAccess;
class TempFolderRegistry;

class lib
{
public:
    // A new temporary folder, tracked so that it is deleted when the main
    // window closes; none when it could not be made.
    static std::optional<QString> GetTempPath();
};

// A new folder (mode 0700) in the system's temporary folder, named by a new
// UUID when no name is given; a taken name gets "-1" … "-100", then a random
// name. The error text on failure.
struct TemporaryDirectoryResult
{
    std::optional<QString> path;
    QString error;
};
TemporaryDirectoryResult urlForUniqueTemporaryDirectory(const std::optional<QString> &preferredName = std::nullopt);

// Deletes the tracked temporary folders; a folder that cannot be deleted
// stays tracked for the next time. The first form also lets go of the run's
// lock that marks its folders as those of a running program.
void DeleteTempFolders();
void DeleteTempFolders(TempFolderRegistry &registry);
// The same at start, for the tracked folders of runs that ended (killed
// ones keep theirs, with the files a bill or an export left there): a run's
// folders are known by the lock it holds while it lives, not by a pid that
// another process may have by now. Those of a program still running stay.
void DeleteTempFoldersOfEndedRuns();
void DeleteTempFoldersOfEndedRuns(TempFolderRegistry &registry);

// Two letters A..Y and six digits, unique among the therapist's codes, which
// it is appended to. Requires a logged-in therapist.
QString GetUniqueCode();
QString GetUniqueCode(TherapistAccess &therapist);

QString GetRandomString(int length);

// The reference number of a new transaction. `askUser` is the reference-number
// window: it returns the number only when the user accepted one there, and
// that number is recorded as given; none (the window was closed) takes the
// next number automatically. The manager's failure, and
// BillCodeDuplicateException for a typed number given already, pass through
// unchanged.
std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date,
                                      const std::function<std::optional<QString>(bool isSpending)> &askUser);
std::optional<QString> CreateBillCode(bool isSpending, const std::optional<QDateTime> &date,
                                      const std::function<std::optional<QString>(bool isSpending)> &askUser,
                                      TherapistAccess *therapist);

qint64 GetNextCustomerNumber();
qint64 GetNextCustomerNumber(TherapistAccess *therapist);

// The Austrian social-security number check (ten digits, check digit d4).
bool IsValidSocialSecurityNumber(const std::optional<QString> &number);

// Tries the formats of AppState::dateFormats in order.
std::optional<QDateTime> ParseDate(const QString &text);

// "1:30:15" -> 5415; parts that are no number count 0.
double TimeStringToSeconds(const QString &text);

QDateTime getFirstDayOfCurrentYear();
QDateTime getLastDayOfCurrentYear();

// Empties a folder except the entries named like the backup folders.
void deleteAllFilesFromDirectory(const QString &path);
