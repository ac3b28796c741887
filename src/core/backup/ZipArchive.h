#pragma once
// ZIP archives of backups and imports. Written entries are stored
// uncompressed and, with a password, each encrypted with WinZip AES-256, which
// 7z and bsdtar open (ZipWriter). Reading goes through libzip, except the
// data of stored AES-256 entries, which are decrypted here in bulk. Entry
// names are not encrypted in a ZIP: callers put only layout names in them,
// never a client's name.
//
// Reading checks every entry name before anything is extracted: an archive
// with one name that could land outside the target folder (ZipEntryPolicy:
// absolute, a drive letter, "..", a backslash unless allowed), a link or
// device entry, or a duplicate is refused whole.

#include "backup/FileOperations.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct zip;

class ZipArchive
{
public:
    enum class Failure {
        OpenFailed,
        UnsafeEntry,   // a name or kind that could land outside the target
        WrongPassword, // also: a password is needed and none was given
        NoSpace,
        Damaged,       // not a whole ZIP archive, or an entry that does not read back as stated
        TooManyEntries, // more than ZipEntryPolicy::kMaxEntries
        WriteFailed,
        Cancelled,
    };
    struct Error
    {
        Failure failure = Failure::OpenFailed;
        QString detail; // for the error log; holds no entry content
    };

    struct Entry
    {
        QString name; // with "/" separators, no trailing "/"
        quint64 size = 0;
        bool isFolder = false;
        bool encrypted = false;
        // Stored with WinZip AES-256: read through our own bulk decryption.
        bool storedAes256 = false;
        quint64 compressedSize = 0;
        qint64 index = 0;
    };

    struct Options
    {
        // Archives of the Windows edition separate folders with "\".
        bool allowBackslashSeparators = false;
    };

    // entry number (1-based) and entry count while an archive is written;
    // bytes done and bytes total while entries are extracted.
    using Progress = std::function<void(qint64 done, qint64 total)>;
    // Asked between steps; true stops the work.
    using Cancel = std::function<bool()>;

    // A file from elsewhere that goes into the archive's top level under
    // `name`, its first bytes rewritten on the way.
    struct ExtraFile
    {
        QString name;
        QString sourcePath;
        FileOperations::HeadRewrite rewrite;
    };

    // Writes every file and folder below `folder` (the folder itself is no
    // entry), and the extra files, into a new archive at `archivePath`:
    // first under a hidden temporary name beside it (mode 0600), renamed
    // when complete. An existing file at `archivePath` is never replaced.
    static std::optional<Error> createFromFolder(const QString &archivePath, const QString &folder,
                                                 const std::optional<QString> &password,
                                                 const Progress &progress = {}, const QList<ExtraFile> &extraFiles = {});

    ~ZipArchive();
    ZipArchive(ZipArchive &&other) noexcept;
    ZipArchive &operator=(ZipArchive &&other) noexcept;
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Opens for reading and checks every entry (see above).
    static std::unique_ptr<ZipArchive> open(const QString &path, const Options &options, Error &error);

    const QList<Entry> &entries() const { return m_entries; }
    std::optional<Entry> entry(const QString &name) const;
    bool hasPassword() const;
    // Reads one small entry whole ("version" when there is one): the AES
    // verifier alone lets one wrong password in 65,536 through.
    bool checkPassword(const std::optional<QString> &password) const;

    // Extracts the given file entries (folders are made as needed) below
    // `targetFolder`, never over an existing file, files 0600 and folders
    // 0700, each file's first bytes through `rewrite`. Refuses before
    // writing when the file system lacks the room.
    std::optional<Error> extract(const QList<Entry> &selection, const QString &targetFolder,
                                 const std::optional<QString> &password, const Progress &progress = {},
                                 const Cancel &cancel = {}, const FileOperations::HeadRewrite &rewrite = {}) const;

    // The whole content of one small file entry; none on failure.
    std::optional<QByteArray> read(const Entry &entry, const std::optional<QString> &password,
                                   qint64 maxSize) const;

    static bool isSafeEntryName(const QString &name);

private:
    ZipArchive() = default;
    zip *m_zip = nullptr;
    QList<Entry> m_entries;
};
