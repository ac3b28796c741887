#pragma once
#include "Service.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}

// The maker's account server under /account/: login with the key material
// of the data key, terms of use, password change and reset, country,
// notifications, profile count, log upload, online sessions and the version
// file. Accounts come from a JSON file (see trial-accounts.json):
//   {"users": [{"user", "password", "dataKey", "lockSalt", "passwordSalt",
//               "orgId", "country", "callId", "userId", "eulaAccepted",
//               "emailConfirmed", "changeCode", "resetKey", "notifications",
//               "newDataKeyOnChange"}]}
// Only "user" and "password" are needed; the rest have fixed defaults, so a
// user's data key stays the same from one run to the next. A password change
// keeps the data key unless "newDataKeyOnChange" is true: then the key material
// of the answer leads to a new one.
// Codes that the real server would mail are printed on standard error.
// Tests read the state through loopback-only control routes:
//   GET /__control/account/uploads  {"uploads": [{"filename", "contentType", "content"}]}
//   GET /__control/account/state    {"users": [{"user", "password", "dataKey", "eulaAccepted",
//                                    "country", "changeCode", "profileCount", "notifications"}]}
class AccountServerService : public Service
{
public:
    // `accounts` is the JSON text of the accounts file; `minVersion` goes into
    // the version file.
    AccountServerService(QJsonObject accounts, std::string minVersion);

    // Keeps what a user changes (accepted terms, password, country) in this
    // file and reads it back at start, so a returning trial user is not
    // asked for the terms again. Passwords are kept as bcrypt hashes only.
    void SetStateFile(const QString &path);

    void RegisterRoutes(httplib::Server &server, TestControl &control) override;
    void Reset() override;

    static const std::string prefix;
    // The accounts when no file is given: one trial account.
    static QJsonObject TrialAccounts();
    // Empty when the text is a usable accounts file, else why not.
    static QString Problem(const QJsonObject &accounts);

private:
    struct User
    {
        QString name;
        QString password;
        // From the state file, where the password itself is not kept.
        QString passwordHash;
        QString dataKey;
        QString lockSalt;
        QString passwordSalt;
        qint64 orgId = 0;
        QString country;
        QString callId;
        QString userId;
        qint64 eulaAccepted = 1;
        bool emailConfirmed = true;
        bool newDataKeyOnChange = false;
        QString changeCode;
        QString pendingChangeCode;
        QString resetKey;
        QJsonArray notifications;
        int profileCount = -1;
    };
    struct Upload
    {
        std::string filename;
        std::string contentType;
        std::string content;
    };
    using Form = std::map<QString, QString>;

    void Load();
    void ApplyState();
    void SaveState();
    static bool PasswordMatches(const User &user, const QString &password);
    User *Find(const QString &name);
    User *Authenticated(const Form &form, const char *userField, const char *passwordField);

    void Login(const httplib::Request &request, httplib::Response &response);
    void GetEula(const httplib::Request &request, httplib::Response &response);
    void SetEulaAccepted(const httplib::Request &request, httplib::Response &response);
    void ChangePassReq(const httplib::Request &request, httplib::Response &response);
    void ChangePass(const httplib::Request &request, httplib::Response &response);
    void ResetPass(const httplib::Request &request, httplib::Response &response);
    void SetLocalization(const httplib::Request &request, httplib::Response &response);
    void DownloadNotifications(const httplib::Request &request, httplib::Response &response);
    void SetNotificationState(const httplib::Request &request, httplib::Response &response);
    void UploadLogFile(const httplib::Request &request, httplib::Response &response);
    void SetProfileCount(const httplib::Request &request, httplib::Response &response);
    void SessionCreator(const httplib::Request &request, httplib::Response &response);
    void VersionFile(const httplib::Request &request, httplib::Response &response);
    void ListUploads(httplib::Response &response);
    void ListState(httplib::Response &response);

    const QJsonObject m_accounts;
    const std::string m_minVersion;
    QString m_stateFile;
    std::mutex m_mutex;
    std::vector<User> m_users;
    std::vector<Upload> m_uploads;
};
