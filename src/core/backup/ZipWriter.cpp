/*
 * Writes a ZIP archive front to back to a descriptor the caller opens and closes. addFolder and
 * addFile append a local header and any data at once and note the entry in m_entries; finish then
 * writes the central directory from that list and must come last, after every entry succeeded.
 * m_offset follows the end of the output and supplies the positions the directory needs. Only the
 * CRC of an unencrypted file is filled in afterwards.
 */
#include "backup/ZipWriter.h"

#include "backup/FileOperations.h"
#include "backup/WinZipAes.h"
#include "shell/LogManager.h"
#include "shell/SystemErrorText.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// In a 32-bit field this value means "see the ZIP64 field", so a size of exactly 0xffffffff needs
// ZIP64 too; hence the >= in the tests below.
constexpr quint32 kMax32 = 0xffffffffu;
constexpr quint16 kStore = 0;
// Says only that the entry is encrypted with AES; the real compression method is in the extra
// field from aesExtra.
constexpr quint16 kAesMethod = 99;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagUtf8 = 0x0800;

// ZIP numbers are little-endian: 0x1234 is written as 34 12. put32 and put64 build on this, low
// half first.
void put16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}

void put64(QByteArray &b, quint64 v)
{
    put32(b, quint32(v & kMax32));
    put32(b, quint32(v >> 32));
}

QByteArray aesExtra()
{
    QByteArray b;
    put16(b, 0x9901);
    // The length of what follows: version 2, vendor 2, key strength 1 and method 2 bytes.
    put16(b, 7);
    put16(b, 2); // AE-2: no CRC, the authentication code protects the data
    b.append("AE", 2);
    b.append(char(3)); // 256-bit key
    put16(b, kStore);
    return b;
}

void dosTime(const QDateTime &when, quint16 &time, quint16 &date)
{
    // The format counts years from 1980, so an earlier or invalid time becomes the start of that
    // year.
    const QDateTime t = when.isValid() && when.date().year() >= 1980 ? when : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    // Seconds are kept in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079 and reads
    // back as 13:45:30.
    time = quint16((t.time().hour() << 11) | (t.time().minute() << 5) | (t.time().second() / 2));
    date = quint16(((t.date().year() - 1980) << 9) | (t.date().month() << 5) | t.date().day());
}

QString errnoText()
{
    return systemErrorText(errno);
}

}

ZipWriter::ZipWriter(int fd) : m_fd(fd) {}

bool ZipWriter::write(const QByteArray &bytes, QString &error)
{
    if (!FileOperations::writeAll(m_fd, bytes.constData(), bytes.size(), error))
        return false;
    m_offset += quint64(bytes.size());
    return true;
}

// pwrite leaves the file position alone, so the next append still goes to the end, and m_offset
// does not change.
bool ZipWriter::writeAt(quint64 offset, const QByteArray &bytes, QString &error)
{
    if (::pwrite(m_fd, bytes.constData(), size_t(bytes.size()), off_t(offset)) != bytes.size()) {
        error = errnoText();
        return false;
    }
    return true;
}

QByteArray ZipWriter::localHeader(const Written &w) const
{
    // Here ZIP64 takes both sizes even if only one is too large; the central directory in finish
    // lists only those that are.
    const bool zip64 = w.compressedSize >= kMax32 || w.size >= kMax32;
    QByteArray extra;
    if (zip64) {
        put16(extra, 0x0001);
        put16(extra, 16);
        put64(extra, w.size);
        put64(extra, w.compressedSize);
    }
    if (w.aes)
        extra += aesExtra();
    QByteArray h;
    put32(h, 0x04034b50);
    // The ZIP version a reader needs: 5.1 for AES, 4.5 for ZIP64, otherwise 2.0.
    put16(h, w.aes ? 51 : (zip64 ? 45 : 20));
    put16(h, w.flags);
    put16(h, w.method);
    put16(h, w.time);
    put16(h, w.date);
    put32(h, w.crc);
    put32(h, zip64 ? kMax32 : quint32(w.compressedSize));
    put32(h, zip64 ? kMax32 : quint32(w.size));
    put16(h, quint16(w.name.size()));
    put16(h, quint16(extra.size()));
    h += w.name;
    h += extra;
    return h;
}

bool ZipWriter::addFolder(const QString &name, QString &error)
{
    Written w;
    w.name = name.toUtf8() + '/';
    w.flags = kFlagUtf8;
    w.offset = m_offset;
    w.externalAttributes = (S_IFDIR | 0700u) << 16;
    dosTime(QDateTime::currentDateTime(), w.time, w.date);
    if (!write(localHeader(w), error))
        return false;
    m_entries.append(w);
    return true;
}

bool ZipWriter::addFile(const QString &name, const QString &sourcePath, const std::optional<QByteArray> &password,
                        QString &error, const FileOperations::HeadRewrite &rewrite)
{
    const int in = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Kind and size are taken from the open descriptor, so they belong to the very file that is
    // read, even if the path is replaced meanwhile.
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = QStringLiteral("Cannot read „%1“: %2").arg(logName(QFileInfo(sourcePath).fileName()), errnoText());
        if (in >= 0)
            ::close(in);
        return false;
    }
    Written w;
    w.name = name.toUtf8();
    w.aes = password.has_value();
    w.method = w.aes ? kAesMethod : kStore;
    w.flags = quint16(kFlagUtf8 | (w.aes ? kFlagEncrypted : 0));
    w.size = quint64(st.st_size);
    // Nothing is compressed, so the final size is known before the data: 1000 bytes become 1028
    // with AES. The header can thus go first, and a rewrite has to keep the length.
    w.compressedSize = w.size + (w.aes ? WinZipAes::SaltLength + WinZipAes::VerifierLength + WinZipAes::MacLength : 0);
    w.offset = m_offset;
    w.externalAttributes = (S_IFREG | 0600u) << 16;
    dosTime(QFileInfo(sourcePath).lastModified(), w.time, w.date);

    WinZipAes aes;
    QByteArray prefix;
    if (w.aes) {
        // Each file gets its own salt, so the same password gives different keys. Salt and
        // verifier precede the data, where extract expects them.
        const QByteArray salt = WinZipAes::randomSalt();
        if (salt.isEmpty() || !aes.begin(*password, salt)) {
            ::close(in);
            error = QStringLiteral("The encryption cannot be set up");
            return false;
        }
        prefix = salt + aes.verifier();
    }
    bool ok = write(localHeader(w), error) && write(prefix, error);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    quint64 remaining = w.size;
    uLong crc = crc32(0L, Z_NULL, 0);
    // Encryption and CRC come after the rewriting, so they cover the bytes that really go into the
    // archive. This path does not use write(), so it moves m_offset itself.
    FileOperations::HeadRewriter writer(rewrite, [&](char *data, qint64 n, QString &e) {
        bool encrypted = true;
        if (w.aes)
            encrypted = aes.encrypt(data, n);
        else
            crc = crc32_z(crc, reinterpret_cast<const Bytef *>(data), size_t(n));
        if (!encrypted || !FileOperations::writeAll(m_fd, data, n, e))
            return false;
        m_offset += quint64(n);
        return true;
    });
    while (ok && remaining > 0) {
        // Reads no further than the size in the header: a file that grew is cut there, and one
        // that shrank ends early and fails.
        const ssize_t n = ::read(in, buffer.data(), size_t(std::min<quint64>(quint64(buffer.size()), remaining)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n == 0 ? QStringLiteral("„%1“ changed while it was archived").arg(logName(QFileInfo(sourcePath).fileName()))
                           : errnoText();
            ok = false;
            break;
        }
        ok = writer.write(buffer.data(), n, error);
        remaining -= quint64(n);
    }
    ok = ok && writer.finish(error);
    ::close(in);
    // The code can be taken only after the last byte was encrypted; it closes the entry's data.
    if (ok && w.aes) {
        const QByteArray mac = aes.mac();
        ok = mac.size() == WinZipAes::MacLength && write(mac, error);
    }
    if (ok && !w.aes) {
        // The CRC is known only now; it goes into the header written before the data.
        w.crc = quint32(crc);
        QByteArray field;
        put32(field, w.crc);
        // The CRC field follows the signature (4 bytes) and five 2-byte fields, so it is 14 bytes
        // into the header. AES entries keep the 0 that AE-2 asks for.
        ok = writeAt(w.offset + 14, field, error);
    }
    if (ok)
        m_entries.append(w);
    else if (error.isEmpty())
        error = QStringLiteral("The archive cannot be written");
    return ok;
}

bool ZipWriter::finish(QString &error)
{
    const quint64 directoryOffset = m_offset;
    for (const Written &w : std::as_const(m_entries)) {
        QByteArray zip64;
        // The order is fixed: size, compressed size, offset, each present only if its 32-bit field
        // holds the marker. A 5 GiB file at offset 0 has the first two, 16 bytes.
        if (w.size >= kMax32)
            put64(zip64, w.size);
        if (w.compressedSize >= kMax32)
            put64(zip64, w.compressedSize);
        if (w.offset >= kMax32)
            put64(zip64, w.offset);
        QByteArray extra;
        if (!zip64.isEmpty()) {
            put16(extra, 0x0001);
            put16(extra, quint16(zip64.size()));
            extra += zip64;
        }
        if (w.aes)
            extra += aesExtra();
        QByteArray h;
        put32(h, 0x02014b50);
        put16(h, quint16((3 << 8) | 63)); // made on Unix, by a writer of ZIP 6.3
        put16(h, w.aes ? 51 : (zip64.isEmpty() ? 20 : 45));
        put16(h, w.flags);
        put16(h, w.method);
        put16(h, w.time);
        put16(h, w.date);
        put32(h, w.crc);
        put32(h, w.compressedSize >= kMax32 ? kMax32 : quint32(w.compressedSize));
        put32(h, w.size >= kMax32 ? kMax32 : quint32(w.size));
        put16(h, quint16(w.name.size()));
        put16(h, quint16(extra.size()));
        put16(h, 0); // comment
        put16(h, 0); // disk
        put16(h, 0); // internal attributes
        put32(h, w.externalAttributes);
        put32(h, w.offset >= kMax32 ? kMax32 : quint32(w.offset));
        h += w.name;
        h += extra;
        if (!write(h, error))
            return false;
    }
    const quint64 directorySize = m_offset - directoryOffset;
    const quint64 count = quint64(m_entries.size());
    // 0xffff is the marker in the 16-bit count, so 65,535 entries already need the ZIP64 record.
    const bool zip64 = count >= 0xffff || directoryOffset >= kMax32 || directorySize >= kMax32;
    QByteArray end;
    if (zip64) {
        const quint64 recordOffset = m_offset;
        put32(end, 0x06064b50);
        // The record's length without its signature and this field: 56 - 12.
        put64(end, 44);
        put16(end, quint16((3 << 8) | 63));
        put16(end, 45);
        put32(end, 0);
        put32(end, 0);
        put64(end, count);
        put64(end, count);
        put64(end, directorySize);
        put64(end, directoryOffset);
        // The 20-byte locator must stand directly before the end record, because readers,
        // centralDirectoryEntries among them, look for it there.
        put32(end, 0x07064b50);
        put32(end, 0);
        put64(end, recordOffset);
        put32(end, 1);
    }
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, zip64 ? 0xffff : quint16(count));
    put16(end, zip64 ? 0xffff : quint16(count));
    put32(end, zip64 ? kMax32 : quint32(directorySize));
    put32(end, zip64 ? kMax32 : quint32(directoryOffset));
    put16(end, 0);
    return write(end, error);
}
