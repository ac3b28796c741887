/*
 * Answers the client's account requests from an in-memory list of users and reports success or
 * failure in the body of a 200 answer. The constructor fills the list from the accounts JSON and
 * derives absent key material from the user name; SetStateFile then lays saved changes over it,
 * and Reset repeats both steps. Handlers that read a form parse it, take m_mutex and look the user
 * up; those that alter password, terms or country also rewrite the state file before they answer.
 * Login and password change send the data key masked by a bcrypt hash of the password, so
 * password, lock salt and mask belong together. Find returns pointers into the list, so the mutex
 * must stay locked while one is in use.
 */
#include "AccountServerService.h"
#include "TestControl.h"

#include <httplib.h>

#include <crypt.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>
#include <memory>

const std::string AccountServerService::prefix = "/account/";

namespace {

// The order is that of bcrypt's own base64, which differs from the standard one; saltFrom uses the
// position of a character as its six-bit value.
const char bcryptAlphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The size is passed on, so text with embedded NUL bytes is not cut short. Bytes that are not
// valid UTF-8 become replacement characters.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Derived from the user name, so a user keeps the same key material from one
// run of the stand-in to the next.
QByteArray stableBytes(const QString &purpose, const QString &user)
{
    // The purpose is part of the hashed text, so one user gets unrelated bytes for the data key,
    // the two salts and the call id. The result has 32 bytes.
    return QCryptographicHash::hash(("sorvalin-devserver/" + purpose + "/" + user).toUtf8(),
                                    QCryptographicHash::Sha256);
}

// Makes the 22 characters of a bcrypt salt, one from each byte. The index wraps round for shorter
// input, but the input must not be empty, since its size is the divisor. Callers pass 22 or 32
// bytes.
QString saltFrom(const QByteArray &bytes)
{
    // A salt is 128 bits: 21 characters of 6 bits make 126, which leaves 2 for the last one. Its
    // four allowed characters ".Oeu" stand at positions 0, 16, 32 and 48 of the alphabet, where
    // the lower four bits are zero. A byte of 255 gives "9" in the first 21 places (255 % 64 = 63)
    // and "u" in the last (255 % 4 = 3).
    QString salt;
    for (int i = 0; i < 21; ++i)
        salt += QLatin1Char(bcryptAlphabet[uchar(bytes.at(i % bytes.size())) % 64]);
    // The last character carries two bits only; keep it in canonical form.
    salt += QLatin1Char(".Oeu"[uchar(bytes.at(21 % bytes.size())) % 4]);
    return salt;
}

QString randomSalt()
{
    // One byte for each salt character, so the index in saltFrom does not wrap and no byte is used
    // twice.
    QByteArray bytes(22, '\0');
    // The bound is exclusive, so values run from 0 to 255. As 256 is a multiple of both 64 and 4,
    // the remainders taken in saltFrom stay evenly spread.
    for (char &b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    return saltFrom(bytes);
}

QString randomDigits(int count)
{
    // Built as text, not as a number, so leading zeros stay and the length is exactly the count
    // asked for, as in "004217".
    QString out;
    for (int i = 0; i < count; ++i)
        out += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return out;
}

bool isSalt(const QString &salt)
{
    if (salt.size() != 22)
        return false;
    for (const QChar c : salt) {
        // The range test has to come before the cast to char: U+0141 would otherwise be cut to
        // 0x41 and pass as "A".
        if (c.unicode() > 127 || !std::strchr(bcryptAlphabet, char(c.unicode())))
            return false;
    }
    return true;
}

// libxcrypt's bcrypt: an implementation independent of the program's own.
QByteArray bcryptHash(const QString &password, const QString &salt)
{
    // crypt_r keeps its working state in this object instead of a static buffer, so calls on
    // several threads don't disturb each other. The object is large, hence the heap, and
    // make_unique zeroes it, as crypt_r expects on first use.
    auto data = std::make_unique<crypt_data>();
    // The setting is 29 characters, 7 for method and cost and 22 for the salt. Cost 10 means 2^10
    // = 1024 rounds. The finished hash repeats the setting and adds 31 characters, 60 in all.
    const QByteArray setting = "$2a$10$" + salt.toLatin1();
    const char *hash = crypt_r(password.toUtf8().constData(), setting.constData(), data.get());
    // libxcrypt reports failure with a string that starts with "*", not only with null. The caller
    // then gets an empty array.
    if (!hash || hash[0] == '*')
        return {};
    // The hash points into data, which is freed on return, so it has to be copied here.
    return QByteArray(hash);
}

// Mask bytes that turn the last 32 hash characters into the data key.
QString surrogateFor(const QString &password, const QString &lockSalt, const QString &dataKey)
{
    // The last 32 of 60 characters are the final salt character and the 31 characters of the hash
    // proper. The data key may therefore have at most 32 bytes, which Problem checks for account
    // files and Load keeps to for derived keys.
    const QByteArray keyStream = bcryptHash(password, lockSalt).right(32);
    const QByteArray key = dataKey.toUtf8();
    // XOR is its own inverse: whoever knows the password and the lock salt can compute the same
    // tail and get the key back. A key byte "A" (65) under a tail byte "z" (122) gives 59. The
    // values are written in decimal with "-" between them, as in "59-12-7".
    QStringList values;
    for (qsizetype i = 0; i < key.size(); ++i)
        values.append(QString::number(uchar(key.at(i)) ^ uchar(keyStream.at(i))));
    return values.join(QLatin1Char('-'));
}

// As PHP reads a form body: "+" is a space, the rest percent-decoded.
std::map<QString, QString> parseForm(const std::string &body)
{
    // Splitting comes before decoding, so an encoded "&" or "=" inside a value does not end it. If
    // a name occurs twice, the later value replaces the earlier one.
    std::map<QString, QString> form;
    for (QByteArray pair : QByteArray::fromStdString(body).split('&')) {
        if (pair.isEmpty())
            continue;
        // Must run before percent-decoding, or a real plus sent as "%2B" would turn into a space
        // too. "a%2Bb+c" becomes "a+b c".
        pair.replace('+', ' ');
        // Only the first "=" separates, so later ones belong to the value. A pair without "=" is a
        // name with an empty value.
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        form[QString::fromUtf8(QByteArray::fromPercentEncoding(name))] =
            QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return form;
}

QString field(const std::map<QString, QString> &form, const char *name)
{
    // A missing field gives a null string, which compares equal to an empty one, so handlers treat
    // both alike.
    const auto it = form.find(QString::fromLatin1(name));
    return it == form.end() ? QString() : it->second;
}

void answerText(httplib::Response &response, const QString &text, const char *contentType = "text/html; charset=UTF-8")
{
    // Errors go out with status 200 as well; the client has to tell them from success by the text.
    response.status = 200;
    response.set_content(text.toStdString(), contentType);
}

void answerJson(httplib::Response &response, const QJsonDocument &document)
{
    response.status = 200;
    response.set_content(document.toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

bool passwordFormatOk(const QString &password)
{
    // The character classes are Unicode ones, so "Ä" counts as upper case. "Probe2024" passes with
    // 9 characters, while "probe2024" fails for want of an upper case letter.
    bool digit = false, upper = false, lower = false;
    for (const QChar c : password) {
        digit |= c.isDigit();
        upper |= c.isUpper();
        lower |= c.isLower();
        // Either kind of quote rejects the password at once, whatever else it contains.
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            return false;
    }
    return digit && upper && lower && password.size() >= 8;
}

// Umlauts are written as RTF hex escapes of code page 1252, \'e4 for "ä", so the literal is pure
// ASCII and GetEula can convert it as Latin-1 without loss.
const char eulaRtf[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\n"
    "\\f0\\fs28\\b Nutzungsbedingungen (Testserver)\\b0\\par\n"
    "\\fs22\\par\n"
    "Dies ist der lokale Testserver von Sorvalin. Er dient nur zum Ausprobieren des Programms "
    "und beh\\'e4lt nur, was Sie an Ihrem Testkonto \\'e4ndern.\\par\n"
    "\\par\n"
    "1. Geben Sie hier keine echten Daten von Klientinnen und Klienten ein.\\par\n"
    "2. Die Daten auf diesem Rechner werden mit einem Schl\\'fcssel gesch\\'fctzt, der aus Ihrem Passwort "
    "abgeleitet wird.\\par\n"
    "3. Mit der Best\\'e4tigung erkl\\'e4ren Sie sich mit diesen Bedingungen einverstanden.\\par\n"
    "}";

}

AccountServerService::AccountServerService(QJsonObject accounts, std::string minVersion)
    : m_accounts(std::move(accounts))
    , m_minVersion(std::move(minVersion))
{
    // No lock is needed here, as no other thread can know the object yet. The state file is not
    // set at this point, so saved changes come in only with SetStateFile.
    Load();
}

QJsonObject AccountServerService::TrialAccounts()
{
    return QJsonObject{{QStringLiteral("users"),
                        QJsonArray{QJsonObject{{QStringLiteral("user"), QStringLiteral("probe")},
                                               {QStringLiteral("password"), QStringLiteral("Probe2024")}}}}};
}

// Returns the first problem found. Load does not repeat these checks and falls back on defaults
// without a message, so accounts should pass through here before they reach the constructor.
QString AccountServerService::Problem(const QJsonObject &accounts)
{
    if (!accounts.value(QStringLiteral("users")).isArray())
        return QStringLiteral("\"users\" must be a list");
    for (const QJsonValue &value : accounts.value(QStringLiteral("users")).toArray()) {
        // An entry that is not an object turns into an empty one and is reported below for its
        // missing name.
        const QJsonObject user = value.toObject();
        const QString name = user.value(QStringLiteral("user")).toString();
        if (name.isEmpty() || !user.value(QStringLiteral("password")).isString())
            return QStringLiteral("every user needs \"user\" and \"password\"");
        // The limit counts UTF-8 bytes, not characters, because surrogateFor masks byte by byte:
        // 20 times "ä" is 40 bytes and too long. A value that is not a string reads as empty and
        // is rejected too.
        const QByteArray key = user.value(QStringLiteral("dataKey")).toString().toUtf8();
        if (user.contains(QStringLiteral("dataKey")) && (key.isEmpty() || key.size() > 32))
            return QStringLiteral("the data key of %1 must have 1 to 32 bytes").arg(name);
        // Both salts are optional, but one that is present must have the right form, since it goes
        // into a bcrypt setting as it stands.
        for (const char *salt : {"lockSalt", "passwordSalt"}) {
            if (user.contains(QLatin1String(salt)) && !isSalt(user.value(QLatin1String(salt)).toString()))
                return QStringLiteral("%1 of %2 must be 22 bcrypt characters").arg(QLatin1String(salt), name);
        }
    }
    return {};
}

void AccountServerService::Load()
{
    // Starts from nothing, so uploads, pending change codes, profile counts and notification
    // states are dropped as well. Pointers that Find gave out before are invalid afterwards. Apart
    // from the constructor, the caller holds m_mutex.
    m_users.clear();
    m_uploads.clear();
    for (const QJsonValue &value : m_accounts.value(QStringLiteral("users")).toArray()) {
        const QJsonObject entry = value.toObject();
        User user;
        user.name = entry.value(QStringLiteral("user")).toString();
        user.password = entry.value(QStringLiteral("password")).toString();
        // The default passed to toString applies when the entry is absent or not a string. The 32
        // hash bytes make 44 base64 characters, of which the first 32 are kept, the longest key
        // surrogateFor can mask.
        user.dataKey = entry.value(QStringLiteral("dataKey"))
                           .toString(QString::fromLatin1(stableBytes(QStringLiteral("dataKey"), user.name)
                                                             .toBase64(QByteArray::Base64UrlEncoding)
                                                             .left(32)));
        user.lockSalt = entry.value(QStringLiteral("lockSalt"))
                            .toString(saltFrom(stableBytes(QStringLiteral("lockSalt"), user.name)));
        user.passwordSalt = entry.value(QStringLiteral("passwordSalt"))
                                .toString(saltFrom(stableBytes(QStringLiteral("passwordSalt"), user.name)));
        user.orgId = entry.value(QStringLiteral("orgId")).toInteger(0);
        user.country = entry.value(QStringLiteral("country")).toString(QStringLiteral("at"));
        // Twelve hex digits, the first 6 bytes of the hash.
        user.callId = entry.value(QStringLiteral("callId"))
                          .toString(QString::fromLatin1(stableBytes(QStringLiteral("callId"), user.name).toHex().left(12)));
        // The user is not in the list yet, so the size plus one numbers the accounts "1", "2", "3"
        // in file order. Reordering the accounts file changes these ids.
        user.userId = entry.value(QStringLiteral("userId")).toString(QString::number(m_users.size() + 1));
        user.eulaAccepted = entry.value(QStringLiteral("eulaAccepted")).toInteger(1);
        user.emailConfirmed = entry.value(QStringLiteral("emailConfirmed")).toBool(true);
        user.newDataKeyOnChange = entry.value(QStringLiteral("newDataKeyOnChange")).toBool(false);
        user.changeCode = entry.value(QStringLiteral("changeCode")).toString();
        user.resetKey = entry.value(QStringLiteral("resetKey")).toString();
        // Asks whether the entry exists, not whether it is empty, so an account with
        // "notifications": [] has none instead of the welcome message.
        if (entry.contains(QStringLiteral("notifications"))) {
            user.notifications = entry.value(QStringLiteral("notifications")).toArray();
        } else {
            user.notifications = QJsonArray{QJsonObject{
                {QStringLiteral("id"), QStringLiteral("1")},
                {QStringLiteral("notificationType"), QStringLiteral("info")},
                {QStringLiteral("header"), QStringLiteral("Willkommen")},
                {QStringLiteral("body"), QStringLiteral("Dies ist der lokale Testserver von Sorvalin.")},
                {QStringLiteral("callToAction"), QString()},
                {QStringLiteral("callToActionText"), QString()},
                {QStringLiteral("display"), QStringLiteral("1")},
                {QStringLiteral("priority"), QStringLiteral("1")},
                {QStringLiteral("image"), QString()},
            }};
        }
        m_users.push_back(std::move(user));
    }
}

// Goes back to the accounts as configured, then applies the state file again. Changes saved there
// therefore survive a reset; without a state file they are lost.
void AccountServerService::Reset()
{
    std::lock_guard lock(m_mutex);
    Load();
    ApplyState();
}

void AccountServerService::SetStateFile(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_stateFile = path;
    ApplyState();
}

// Lays saved values over the users already loaded, so Load has to run first. The caller holds
// m_mutex.
void AccountServerService::ApplyState()
{
    QFile file(m_stateFile);
    // A file that can't be opened is no error, as on a first run before anything was saved.
    // Content that is not valid JSON gives an empty list below and changes nothing either.
    if (m_stateFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray users = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("users")).toArray();
    for (const QJsonValue &value : users) {
        const QJsonObject entry = value.toObject();
        // Null for a user who is in the state file but no longer among the accounts; such an entry
        // is skipped.
        User *user = Find(entry.value(QStringLiteral("user")).toString());
        const QString hash = entry.value(QStringLiteral("passwordHash")).toString();
        // Hash and lock salt are checked before anything is assigned, so an entry is either
        // skipped whole or applied.
        if (!user || !hash.startsWith(QLatin1String("$2")) || !isSalt(entry.value(QStringLiteral("lockSalt")).toString()))
            continue;
        // An empty password is what makes PasswordMatches use the hash. If the text from the
        // accounts file stayed, it would win over the changed password.
        user->password.clear();
        user->passwordHash = hash;
        user->lockSalt = entry.value(QStringLiteral("lockSalt")).toString();
        // Here and in the next two lines the present value is the default, so a field absent from
        // the state file keeps what Load gave it.
        user->dataKey = entry.value(QStringLiteral("dataKey")).toString(user->dataKey);
        user->eulaAccepted = entry.value(QStringLiteral("eulaAccepted")).toInteger(user->eulaAccepted);
        user->country = entry.value(QStringLiteral("country")).toString(user->country);
    }
}

// Writes all users, not just the changed one, because the file is replaced as a whole. The caller
// holds m_mutex. Failures are only printed: the change stays in memory and the handler still
// reports success.
void AccountServerService::SaveState()
{
    if (m_stateFile.isEmpty())
        return;
    QJsonArray users;
    for (User &user : m_users) {
        // A user whose password text is known gets a new hash on each save. One who came from the
        // state file has only the hash, which is written back unchanged. The salt is a fresh one
        // and not lockSalt, since the hash made with lockSalt contains the mask of the data key.
        if (!user.password.isEmpty()) {
            user.passwordHash = QString::fromLatin1(bcryptHash(user.password, randomSalt()));
        }
        users.append(QJsonObject{{QStringLiteral("user"), user.name},
                                 {QStringLiteral("passwordHash"), user.passwordHash},
                                 {QStringLiteral("lockSalt"), user.lockSalt},
                                 {QStringLiteral("dataKey"), user.dataKey},
                                 {QStringLiteral("eulaAccepted"), user.eulaAccepted},
                                 {QStringLiteral("country"), user.country}});
    }
    QDir().mkpath(QFileInfo(m_stateFile).path());
    // Restricts the directory to its owner, also when it existed before, so the state file belongs
    // in a directory of its own.
    QFile::setPermissions(QFileInfo(m_stateFile).path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the previous state intact.
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "sorvalin-devserver: cannot write %s\n", qPrintable(m_stateFile));
        return;
    }
    // Set before the first byte is written, as the content includes the data keys in plain form.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("users"), users}}).toJson());
    if (!file.commit())
        std::fprintf(stderr, "sorvalin-devserver: cannot write %s\n", qPrintable(m_stateFile));
}

// Compares with the password text where there is one, otherwise with the hash from the state file.
bool AccountServerService::PasswordMatches(const User &user, const QString &password)
{
    if (!user.password.isEmpty() || user.passwordHash.isEmpty())
        return user.password == password;
    auto data = std::make_unique<crypt_data>();
    // The whole stored hash serves as the setting: crypt_r takes method, cost and salt from its
    // start. The right password therefore reproduces exactly the same string.
    const QByteArray setting = user.passwordHash.toLatin1();
    const char *hash = crypt_r(password.toUtf8().constData(), setting.constData(), data.get());
    return hash && setting == hash;
}

// Names are compared exactly, including case, and the first of two equal names wins. The pointer
// leads into m_users and holds until Load rebuilds the list.
AccountServerService::User *AccountServerService::Find(const QString &name)
{
    for (User &user : m_users) {
        if (user.name == name)
            return &user;
    }
    return nullptr;
}

// The field names are parameters because the requests differ: "user" or "username", "password" or
// "pw". An unknown user and a wrong password both give null, so callers can't tell them apart.
AccountServerService::User *AccountServerService::Authenticated(const Form &form, const char *userField,
                                                                const char *passwordField)
{
    User *user = Find(field(form, userField));
    if (!user || !PasswordMatches(*user, field(form, passwordField)))
        return nullptr;
    return user;
}

void AccountServerService::RegisterRoutes(httplib::Server &server, TestControl &control)
{
    // Turns a member function into a callable for the server. The callable keeps this, so the
    // service must outlive the server's use of the routes.
    auto route = [this](void (AccountServerService::*handler)(const httplib::Request &, httplib::Response &)) {
        return [this, handler](const httplib::Request &request, httplib::Response &response) {
            (this->*handler)(request, response);
        };
    };
    // Some paths are written with a leading "/" after the base address; the
    // real server takes both forms, so the stand-in does too.
    auto path = [](const char *tail) { return prefix + "/*" + tail; };
    server.Post(path(R"(softwarePhpScripts/loginReqv2\.php)"), control.Wrap(route(&AccountServerService::Login)));
    server.Post(path(R"(softwarePhpScripts/getEula\.php)"), control.Wrap(route(&AccountServerService::GetEula)));
    server.Post(path(R"(softwarePhpScripts/setEulaAccepted\.php)"),
                control.Wrap(route(&AccountServerService::SetEulaAccepted)));
    server.Post(path(R"(changePassReq\.php)"), control.Wrap(route(&AccountServerService::ChangePassReq)));
    server.Post(path(R"(changePass\.php)"), control.Wrap(route(&AccountServerService::ChangePass)));
    server.Post(path(R"(resetPass\.php)"), control.Wrap(route(&AccountServerService::ResetPass)));
    server.Post(path(R"(softwarePhpScripts/setLocalization\.php)"),
                control.Wrap(route(&AccountServerService::SetLocalization)));
    server.Post(path(R"(softwarePhpScripts/downloadNotifications\.php)"),
                control.Wrap(route(&AccountServerService::DownloadNotifications)));
    server.Post(path(R"(softwarePhpScripts/setNotificationState\.php)"),
                control.Wrap(route(&AccountServerService::SetNotificationState)));
    server.Post(path(R"(softwarePhpScripts/uploadLogFile\.php)"),
                control.Wrap(route(&AccountServerService::UploadLogFile)));
    server.Post(path(R"(softwarePhpScripts/setProfileCount\.php)"),
                control.Wrap(route(&AccountServerService::SetProfileCount)));
    server.Post(path(R"(connect/sessionCreator\.php)"), control.Wrap(route(&AccountServerService::SessionCreator)));
    server.Get(path(R"(download/software/versionMacOSv4\.xml)"),
               control.Wrap(route(&AccountServerService::VersionFile)));
    // The two control routes are registered directly, without control.Wrap, and take the path
    // literally.
    server.Get("/__control/account/uploads",
               [this](const httplib::Request &, httplib::Response &response) { ListUploads(response); });
    server.Get("/__control/account/state",
               [this](const httplib::Request &, httplib::Response &response) { ListState(response); });
}

// The checks run in a fixed order: missing input is error 3, wrong credentials 1, an unconfirmed
// email 2. The last is thus reported only to someone who gave the right password.
void AccountServerService::Login(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    const QString name = field(form, "user");
    const QString password = field(form, "password");
    QJsonObject answer{
        {QStringLiteral("orgId"), 0},
        {QStringLiteral("eulaAccepted"), 0},
        {QStringLiteral("callId"), QString()},
        {QStringLiteral("success"), false},
    };
    std::lock_guard lock(m_mutex);
    User *user = Find(name);
    if (name.isEmpty() || password.isEmpty()) {
        answer.insert(QStringLiteral("errorNumber"), 3);
        answer.insert(QStringLiteral("errorDescription"), QStringLiteral("user or password missing"));
    } else if (!user || !PasswordMatches(*user, password)) {
        answer.insert(QStringLiteral("errorNumber"), 1);
        answer.insert(QStringLiteral("errorDescription"), QStringLiteral("wrong user or password"));
    } else if (!user->emailConfirmed) {
        answer.insert(QStringLiteral("errorNumber"), 2);
        answer.insert(QStringLiteral("errorDescription"), QStringLiteral("email not confirmed"));
    } else {
        // Replaces the prepared failure answer altogether. The mask is made from the password in
        // the request, because user->password is empty for users read from the state file. The
        // client hashes its password with lockSalt and XORs the tail with the surrogate to get the
        // data key.
        answer = QJsonObject{
            {QStringLiteral("success"), true},
            {QStringLiteral("errorNumber"), 0},
            {QStringLiteral("orgId"), user->orgId},
            {QStringLiteral("eulaAccepted"), user->eulaAccepted},
            {QStringLiteral("callId"), user->callId},
            {QStringLiteral("country"), user->country},
            {QStringLiteral("userId"), user->userId},
            {QStringLiteral("userPreFix"), QStringLiteral("SV")},
            {QStringLiteral("currentOnlineIcd10Version"), QStringLiteral("2024")},
            {QStringLiteral("lockSalt"), user->lockSalt},
            {QStringLiteral("surrogate"), surrogateFor(password, user->lockSalt, user->dataKey)},
            {QStringLiteral("passwordSalt"), user->passwordSalt},
        };
    }
    answerJson(response, QJsonDocument(answer));
}

void AccountServerService::GetEula(const httplib::Request &, httplib::Response &response)
{
    answerText(response, QString::fromLatin1(eulaRtf), "text/rtf");
}

void AccountServerService::SetEulaAccepted(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "user", "password");
    if (!user) {
        answerText(response, QStringLiteral("error 1"));
        return;
    }
    user->eulaAccepted = 1;
    SaveState();
    answerText(response, QStringLiteral("1"));
}

// First step of a password change: stores the code that ChangePass will ask for. A second request
// replaces the code of the first.
void AccountServerService::ChangePassReq(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "user", "password");
    if (!user) {
        answerText(response, QStringLiteral("error 1: wrong user or password"));
        return;
    }
    if (!user->emailConfirmed) {
        answerText(response, QStringLiteral("error 2: email not confirmed"));
        return;
    }
    // A fixed "changeCode" in the accounts makes the flow predictable; otherwise six random digits
    // are used. The pending code is not in the state file, so a restart or Reset voids it.
    user->pendingChangeCode = user->changeCode.isEmpty() ? randomDigits(6) : user->changeCode;
    // What the real server mails; a trial user reads it here.
    std::fprintf(stderr, "sorvalin-devserver: Code zur Passwortänderung (sonst per Email) für %s: %s\n",
                 qPrintable(user->name),
                 qPrintable(user->pendingChangeCode));
    answerText(response, QStringLiteral("1"));
}

// Second step of the change, which needs a code from ChangePassReq. Nothing is altered until all
// four checks have passed, and a refused attempt leaves the pending code valid.
void AccountServerService::ChangePass(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "user", "password");
    const QString newPassword = field(form, "passwordNew");
    if (!user) {
        answerText(response, QStringLiteral("error 1: wrong user or password"));
    } else if (!user->emailConfirmed) {
        answerText(response, QStringLiteral("error 2: email not confirmed"));
    } else if (!passwordFormatOk(newPassword)) {
        answerText(response, QStringLiteral("error 3: password format"));
    } else if (user->pendingChangeCode.isEmpty() || field(form, "key") != user->pendingChangeCode) {
        answerText(response, QStringLiteral("error 4: wrong code"));
    } else {
        // The data key stays (only its mask is made anew for the new password)
        // unless the account asks for a new one.
        const QString oldPassword = field(form, "password");
        // The old salt is kept aside because the answer needs both: the client undoes the old mask
        // with the old password and the new mask with the new one.
        const QString oldLockSalt = user->lockSalt;
        const QString newLockSalt = randomSalt();
        // The random digits take the place of the purpose in stableBytes, so the new key differs
        // from the derived default and is not repeatable. It has 32 characters, like the default.
        const QString newDataKey = user->newDataKeyOnChange
            ? QString::fromLatin1(stableBytes(randomDigits(12), user->name).toBase64(QByteArray::Base64UrlEncoding).left(32))
            : user->dataKey;
        // Has to be built before the fields below are overwritten, as it masks the old key from
        // user->dataKey. The client gets five parts in this order: old lock salt, old mask,
        // password salt, new lock salt, new mask.
        const QString answer = QStringList{oldLockSalt, surrogateFor(oldPassword, oldLockSalt, user->dataKey),
                                           user->passwordSalt, newLockSalt,
                                           surrogateFor(newPassword, newLockSalt, newDataKey)}
                                   .join(QStringLiteral("<br>"));
        user->dataKey = newDataKey;
        // Setting the text also makes SaveState compute a new hash, even if the user had only a
        // stored one before.
        user->password = newPassword;
        user->lockSalt = newLockSalt;
        // The code works once; another change needs a new request.
        user->pendingChangeCode.clear();
        SaveState();
        answerText(response, answer);
    }
}

// Works with the account's "resetKey" instead of the password; an account without one can't be
// reset. The new password, such as "Neu482913x", meets the rules of passwordFormatOk. The data key
// reaches the client with the next Login, masked for the new password.
void AccountServerService::ResetPass(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Find(field(form, "user"));
    if (!user || user->resetKey.isEmpty() || field(form, "key") != user->resetKey) {
        answerText(response, QStringLiteral("error 1: wrong user or key"));
        return;
    }
    // A reset keeps the data key, as a change does.
    user->password = QStringLiteral("Neu") + randomDigits(6) + QStringLiteral("x");
    user->lockSalt = randomSalt();
    std::fprintf(stderr, "sorvalin-devserver: neues Passwort (sonst per Email) für %s: %s\n", qPrintable(user->name),
                 qPrintable(user->password));
    SaveState();
    answerText(response, QStringLiteral("1"));
}

// Accepts only "at" and "de". Any other country gets the same answer as wrong credentials.
void AccountServerService::SetLocalization(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "username", "password");
    const QString country = field(form, "country");
    if (!user || (country != QLatin1String("at") && country != QLatin1String("de"))) {
        answerText(response, QStringLiteral("error"));
        return;
    }
    user->country = country;
    SaveState();
    answerText(response, QStringLiteral("success"));
}

void AccountServerService::DownloadNotifications(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "username", "pw");
    if (!user) {
        answerText(response, QStringLiteral("error 1"));
        return;
    }
    answerJson(response, QJsonDocument(user->notifications));
}

// Changes the first notification with the given id to display state "2" or "3". SaveState is not
// called, so the state lasts until a restart or Reset.
void AccountServerService::SetNotificationState(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "username", "pw");
    const QString display = field(form, "displayValueToSet");
    if (!user || (display != QLatin1String("2") && display != QLatin1String("3"))) {
        answerText(response, QStringLiteral("error"));
        return;
    }
    for (qsizetype i = 0; i < user->notifications.size(); ++i) {
        // toObject returns a copy, so the changed object has to be put back with replace to take
        // effect.
        QJsonObject notification = user->notifications.at(i).toObject();
        if (notification.value(QStringLiteral("id")).toString() == field(form, "notificationId")) {
            notification.insert(QStringLiteral("display"), display);
            user->notifications.replace(i, notification);
            answerText(response, QStringLiteral("success"));
            return;
        }
    }
    answerText(response, QStringLiteral("error: unknown notification"));
}

// Expects a multipart body with a part named "file", not a form. The content is held in memory for
// ListUploads until Load clears it.
void AccountServerService::UploadLogFile(const httplib::Request &request, httplib::Response &response)
{
    if (!request.has_file("file")) {
        answerText(response, QStringLiteral("error: no file"));
        return;
    }
    const httplib::MultipartFormData file = request.get_file_value("file");
    {
        // The lock covers only the list, so printing and answering don't hold up other requests.
        std::lock_guard lock(m_mutex);
        m_uploads.push_back({file.filename, file.content_type, file.content});
    }
    std::fprintf(stderr, "sorvalin-devserver: error log %s received (%zu bytes)\n", file.filename.c_str(),
                 file.content.size());
    answerText(response, QStringLiteral("1"));
}

void AccountServerService::SetProfileCount(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    std::lock_guard lock(m_mutex);
    User *user = Authenticated(form, "username", "password");
    bool ok = false;
    // ok turns false for a missing field, for text that is not a number and for a value too large
    // for int. Zero and negative numbers are accepted.
    const int count = field(form, "profileCount").toInt(&ok);
    if (!user || !ok) {
        answerJson(response, QJsonDocument(QJsonObject{{QStringLiteral("result"), QStringLiteral("error")}}));
        return;
    }
    user->profileCount = count;
    answerJson(response, QJsonDocument(QJsonObject{{QStringLiteral("result"), QStringLiteral("success")}}));
}

// Checks the request in the order credentials, length, characters, and answers with the first kind
// of failure as text. No session is stored.
void AccountServerService::SessionCreator(const httplib::Request &request, httplib::Response &response)
{
    const Form form = parseForm(request.body);
    const QString clientId = field(form, "clientId");
    QString result = QStringLiteral("success");
    {
        std::lock_guard lock(m_mutex);
        if (!Authenticated(form, "username", "pw"))
            result = QStringLiteral("wrong user or password");
    }
    if (result == QLatin1String("success")) {
        if (clientId.size() < 6) {
            result = QStringLiteral("clientID too short");
        } else {
            for (const QChar c : clientId) {
                // The range test is needed because isLetterOrNumber also accepts letters such as
                // "ä". The loop runs on after a hit, which only sets the same text again.
                if (c.unicode() > 127 || !c.isLetterOrNumber())
                    result = QStringLiteral("clientID unallowed characters");
            }
        }
    }
    answerJson(response, QJsonDocument(QJsonObject{{QStringLiteral("result"), result}}));
}

// Needs no lock, since m_minVersion is const and set once in the constructor.
void AccountServerService::VersionFile(const httplib::Request &, httplib::Response &response)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<software>\n  <minVersion>")
        + QString::fromStdString(m_minVersion) + QStringLiteral("</minVersion>\n</software>\n");
    answerText(response, xml, "application/xml");
}

// The list is copied under the lock and sent after it is released. Log content that is not valid
// UTF-8 comes back with replacement characters, not byte for byte.
void AccountServerService::ListUploads(httplib::Response &response)
{
    QJsonArray list;
    {
        std::lock_guard lock(m_mutex);
        for (const Upload &upload : m_uploads)
            list.append(QJsonObject{{QStringLiteral("filename"), fromUtf8(upload.filename)},
                                    {QStringLiteral("contentType"), fromUtf8(upload.contentType)},
                                    {QStringLiteral("content"), fromUtf8(upload.content)}});
    }
    answerJson(response, QJsonDocument(QJsonObject{{QStringLiteral("uploads"), list}}));
}

// The password is empty for a user whose entry came from the state file, as only the hash is
// known. "changeCode" is the pending code, not the configured one, and "profileCount" is -1 until
// the client has sent one.
void AccountServerService::ListState(httplib::Response &response)
{
    QJsonArray list;
    {
        std::lock_guard lock(m_mutex);
        for (const User &user : m_users)
            list.append(QJsonObject{{QStringLiteral("user"), user.name},
                                    {QStringLiteral("password"), user.password},
                                    {QStringLiteral("dataKey"), user.dataKey},
                                    {QStringLiteral("eulaAccepted"), user.eulaAccepted},
                                    {QStringLiteral("country"), user.country},
                                    {QStringLiteral("changeCode"), user.pendingChangeCode},
                                    {QStringLiteral("profileCount"), user.profileCount},
                                    {QStringLiteral("notifications"), user.notifications}});
    }
    answerJson(response, QJsonDocument(QJsonObject{{QStringLiteral("users"), list}}));
}
