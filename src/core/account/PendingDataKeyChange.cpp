/*
 * Keeps the old data key across a password change in one JSON record, sealed under a key derived
 * from the new password. write() draws a fresh salt and nonce, derives the key, seals with the
 * user name as associated data and passes the result to writeAtomically(). open() repeats the
 * derivation from the stored salt and round count, and returns nothing if a step fails. The
 * derived key itself is not stored, so the record is useless without the password.
 */
#include "account/PendingDataKeyChange.h"

#include "diskimage/ImageCrypto.h"
#include "model/CoreDataManager.h"
#include "shell/LogManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Used for new records only; open() takes the salt's length from the record, so another size here
// leaves existing records readable.
constexpr int saltSize = 16;

// Binds the sealed key to its purpose and to the account it belongs to.
QByteArray associatedData(const QString &userName)
{
    // The name is lower-cased, so "Anna" and "anna" open the same record. Changing this text in
    // any way makes records already on disk impossible to open.
    return QByteArrayLiteral("Sorvalin pending data key change\n") + userName.toLower().toUtf8();
}

// Writes a sibling file and renames it over the target, so a crash leaves either the old record or
// the complete new one.
bool writeAtomically(const QString &target, const QByteArray &bytes, QString &error)
{
    const QByteArray finalPath = QFile::encodeName(target);
    const QByteArray temporary = finalPath + ".tmp";
    ::unlink(temporary.constData());
    // O_EXCL after the unlink guarantees a newly created file, so mode 0600 applies and no
    // leftover with wider permissions is reused.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A short write just continues at the new offset; an error leaves `written` below the
        // size, which the next check turns into a failure.
        if (n <= 0)
            break;
        written += n;
    }
    // The bytes must be on disk before the rename, or a crash could leave the final name pointing
    // to an incomplete file.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    // Saved now because close() may overwrite errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!complete || ::rename(temporary.constData(), finalPath.constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(complete ? errno : writeErrno));
        ::unlink(temporary.constData());
        return false;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(target).path());
    // Syncing the folder makes the rename itself durable. If it cannot be opened, the record is
    // still in place, so the result stays true.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

QByteArray field(const QJsonObject &object, const char *key)
{
    return QByteArray::fromBase64(object.value(QLatin1String(key)).toString().toLatin1());
}

}

QString PendingDataKeyChange::path()
{
    return QDir(CoreDataManager::dataFolder()).filePath(QStringLiteral("PendingDataKeyChange.json"));
}

bool PendingDataKeyChange::exists()
{
    return QFile::exists(path());
}

bool PendingDataKeyChange::write(const QString &userName, const QString &oldDataKey, const QString &newPassword,
                                 QString &error)
{
    unsigned char salt[saltSize];
    unsigned char nonce[diskimage::kNonceSize];
    diskimage::Key key;
    // A failure here or in seal() returns before the file is touched, so an earlier record
    // survives.
    if (!diskimage::randomBytes(salt, sizeof salt) || !diskimage::randomBytes(nonce, sizeof nonce)
        || !diskimage::deriveKey(newPassword.toStdString(), salt, sizeof salt, iterations, key)) {
        error = QStringLiteral("no key for the record");
        return false;
    }
    const QByteArray plain = oldDataKey.toUtf8();
    const QByteArray aad = associatedData(userName);
    // GCM output is as long as its input; the tag is kept separately.
    QByteArray sealed(plain.size(), '\0');
    unsigned char tag[diskimage::kTagSize];
    diskimage::Gcm gcm;
    if (!gcm.seal(key, nonce, aad.constData(), size_t(aad.size()), plain.constData(), size_t(plain.size()),
                  sealed.data(), tag)) {
        error = QStringLiteral("the key could not be sealed");
        return false;
    }
    const QJsonObject record{
        {QStringLiteral("version"), 1},
        {QStringLiteral("user"), userName},
        {QStringLiteral("iterations"), qint64(iterations)},
        {QStringLiteral("salt"), QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(salt), saltSize).toBase64())},
        {QStringLiteral("nonce"),
         QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(nonce), diskimage::kNonceSize).toBase64())},
        {QStringLiteral("tag"),
         QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(tag), diskimage::kTagSize).toBase64())},
        {QStringLiteral("sealed"), QString::fromLatin1(sealed.toBase64())},
    };
    QDir().mkpath(CoreDataManager::dataFolder());
    return writeAtomically(path(), QJsonDocument(record).toJson(QJsonDocument::Compact), error);
}

std::optional<QString> PendingDataKeyChange::open(const QString &userName, const QString &password)
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads one byte past the limit: 4097 bytes show that the file is too large without loading
    // the rest.
    const QByteArray bytes = file.read(kMaxRecordSize + 1);
    if (bytes.size() > kMaxRecordSize) {
        LOG_ERROR(QStringLiteral("The waiting password change is larger than such a record can be; it is not read"));
        return std::nullopt;
    }
    const QJsonObject record = QJsonDocument::fromJson(bytes).object();
    const QByteArray salt = field(record, "salt");
    const QByteArray nonce = field(record, "nonce");
    const QByteArray tag = field(record, "tag");
    const QByteArray sealed = field(record, "sealed");
    const qint64 rounds = record.value(QLatin1String("iterations")).toInteger();
    // Text that is not JSON yields an empty object and fails here on version 0. The bound is
    // kWrittenIterations, not the adjustable `iterations`, and it also keeps the cast to uint32_t
    // lossless.
    if (record.value(QLatin1String("version")).toInt() != 1 || salt.isEmpty()
        || nonce.size() != int(diskimage::kNonceSize) || tag.size() != int(diskimage::kTagSize) || rounds <= 0
        || rounds > kWrittenIterations) {
        LOG_ERROR(QStringLiteral("The waiting password change is damaged; it is not opened"));
        return std::nullopt;
    }
    diskimage::Key key;
    if (!diskimage::deriveKey(password.toStdString(), reinterpret_cast<const unsigned char *>(salt.constData()),
                              size_t(salt.size()), uint32_t(rounds), key))
        return std::nullopt;
    const QByteArray aad = associatedData(userName);
    QByteArray plain(sealed.size(), '\0');
    diskimage::Gcm gcm;
    // A wrong password, another user's name and altered bytes all fail the tag check alike, so the
    // caller cannot tell them apart.
    if (!gcm.open(key, reinterpret_cast<const unsigned char *>(nonce.constData()), aad.constData(),
                  size_t(aad.size()), sealed.constData(), size_t(sealed.size()), plain.data(),
                  reinterpret_cast<const unsigned char *>(tag.constData())))
        return std::nullopt;
    return QString::fromUtf8(plain);
}

bool PendingDataKeyChange::remove()
{
    QFile file(path());
    if (!file.exists())
        return true;
    if (!file.remove()) {
        LOG_ERROR_E(file.errorString());
        return false;
    }
    return true;
}
