/*
 * Keeps a copy of an invoice file inside the practitioner's document image, with a record that
 * points to it and belongs to an accounting element. Adding, opening, exporting and deleting a
 * file first make sure that the image is attached, because the path leads into its mount folder. A
 * new record has no path until AddFile has put a complete copy in place. Deletion either removes
 * the file at once or leaves it to a helper on the store context, which waits for the next save
 * and forgets the file on rollback. Nothing here saves the context itself.
 */
#include "model/ExternalInvoice.h"

#include "model/AccElement.h"
#include "accounting/AccountingClock.h"
#include "diskimage/DiskImage.h"
#include "diskimage/DmgStorageManager.h"
#include "model/CoreDataManager.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/DesktopOpener.h"
#include "shell/Extensions.h"
#include "shell/FilePicker.h"
#include "shell/LogManager.h"
#include "shell/Paths.h"
#include "shell/SystemErrorText.h"
#include "shell/UserNotification.h"
#include "shell/WriteRefusal.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

std::unique_ptr<store::EntityDescription> ExternalInvoice::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::anonymity)
        .add(Keys::dateTimeAdded)
        .add(Keys::filePath)
        .add(Keys::accElExternalInvoice)
        .record<ExternalInvoice>()
        .build();
}

AccElement *ExternalInvoice::accElExternalInvoice() const
{
    return toOne(Keys::accElExternalInvoice);
}

void ExternalInvoice::setAccElExternalInvoice(AccElement *v)
{
    set(Keys::accElExternalInvoice, v);
}

namespace {

// The practitioner's document image, attached; none when that fails. With
// `why`, a failure is the caller's to tell, and `why` says it.
std::optional<StorageImage> attachedImage(QString *why = nullptr)
{
    // Without a current therapist no image is looked up, and the result is the same as for an
    // image that is not found.
    const auto image = TherapistManager::currentTherapist ? DmgStorageManager::documentImage(Therapist::saveFolder())
                                                          : std::nullopt;
    QString reason;
    if (image && DmgStorageManager::attach(*image, why ? &reason : nullptr))
        return image;
    // Covers a missing image as well as a failed attach. Only the attach can supply a reason, so
    // the sentence ends in a full stop or goes on with ": " and that reason.
    if (why)
        *why = QStringLiteral("Das Dokumenten-Image der Praxis konnte nicht eingebunden werden")
            + (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason);
    return std::nullopt;
}

// Copies the invoice to `to`, under the image's hidden name until it is
// whole: a copy cut short leaves nothing under the name, and what a kill
// leaves is taken up at the image's next attach. The system's reason of the
// call that failed; none when the copy is in place.
std::optional<QString> copyIntoImage(const QString &from, const QString &to)
{
    const QByteArray part = QByteArray::fromStdString(
        diskimage::DiskImage::temporaryPath(QFile::encodeName(to).toStdString()));
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // O_EXCL makes the call fail if the hidden name already exists, and O_NOFOLLOW keeps it from
    // writing through a symbolic link. Mode 0600 limits the file to its owner.
    const int out = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        return systemErrorText(errno);
    // Holds the errno of the first call that failed, because the close() and unlink() that follow
    // may overwrite errno.
    int failure = 0;
    QByteArray chunk;
    // Reads up to 1 MiB at a time: a file of 2.5 MiB typically gives two full chunks, one half
    // chunk and then an empty one. Empty means end of file or a read error, which the check after
    // the loop tells apart.
    while (!failure && !(chunk = source.read(1 << 20)).isEmpty()) {
        for (qint64 done = 0; !failure && done < chunk.size();) {
            // write() may take fewer bytes than offered, so `done` moves on by what was taken and
            // the rest is offered again.
            const ssize_t n = ::write(out, chunk.constData() + done, size_t(chunk.size() - done));
            // Interrupted by a signal before anything was written: the same bytes are tried again.
            if (n < 0 && errno == EINTR)
                continue;
            failure = n < 0 ? errno : 0;
            done += n > 0 ? n : 0;
        }
    }
    if (!failure && source.error() != QFileDevice::NoError) {
        ::close(out);
        ::unlink(part.constData());
        return source.errorString();
    }
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    if (!failure && ::fsync(out) != 0)
        failure = errno;
    ::close(out);
    // rename() puts the whole file under its name in one step, but only within one file system. It
    // would replace a file already there, so the caller settles the target name first.
    if (!failure && ::rename(part.constData(), QFile::encodeName(to).constData()) != 0)
        failure = errno;
    if (!failure)
        return std::nullopt;
    ::unlink(part.constData());
    return systemErrorText(failure);
}

// Copies whose records are deleted but not yet saved as deleted. They go after
// the save that deletes their records: removed before, a failed save or a
// stop of the program would leave a stored record without its file. A
// rollback brings the records back, and the copies stay.
class CopiesToRemove : public QObject
{
    Q_OBJECT
public:
    // One collector per context, created on first use as its child, so the context also destroys
    // it.
    static CopiesToRemove &of(store::Context *context)
    {
        // The search by type relies on the class's Q_OBJECT; without it findChild could not tell
        // this class from other children.
        auto *found = context->findChild<CopiesToRemove *>(QString(), Qt::FindDirectChildrenOnly);
        return found ? *found : *new CopiesToRemove(context);
    }
    void add(const QString &file) { m_files.append(file); }

private:
    explicit CopiesToRemove(store::Context *context) : QObject(context)
    {
        connect(context, &store::Context::didSave, this, &CopiesToRemove::removeAll);
        connect(context, &store::Context::didRollback, this, [this] { m_files.clear(); });
    }
    void removeAll()
    {
        // Runs after each save of the context, so it returns before attaching the image when there
        // is nothing to remove.
        if (m_files.isEmpty())
            return;
        // Empties the list before the work starts, so a later save does not take up the same files
        // again.
        const QStringList files = std::exchange(m_files, {});
        if (!attachedImage()) {
            LOG_ERROR_E_IN("remove()", QStringLiteral("The document image cannot be attached to remove invoice files"));
            return;
        }
        for (const QString &file : files) {
            QFile f(file);
            // exists() follows links and is false for a link whose target is gone, hence the
            // second question. A file that is already missing is not an error.
            if ((f.exists() || QFileInfo(file).isSymLink()) && !f.remove())
                LOG_ERROR_E_IN("remove()", f.errorString());
        }
    }

    QStringList m_files;
};

}

// The record goes into the user data context unsaved and without a file; AddFile or ChooseFile
// supplies that.
ExternalInvoice *ExternalInvoice::create(AccElementAnonymity anonymity)
{
    auto *i = CoreDataManager::shared().contextUserData()->insert<ExternalInvoice>();
    i->setDateTimeAdded(AccountingClock::now());
    i->setAnonymity(rawValue(anonymity));
    return i;
}

QUrl ExternalInvoice::filePath() const
{
    return Therapist::locateDocument(value(Keys::filePath));
}

std::optional<QString> ExternalInvoice::invoiceName() const
{
    const QUrl path = filePath();
    if (path.isEmpty())
        return std::nullopt;
    return path.fileName();
}

// Goes by the file name's extension alone, so it neither reads the file nor needs the image
// attached. If the theme lacks the type's own icon, the generic one is used.
QIcon ExternalInvoice::icon() const
{
    const QUrl path = filePath();
    if (path.isEmpty())
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path.fileName(), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

// Attaches the image but does not create the folder; AddFile does that.
std::optional<QString> ExternalInvoice::invoiceFolder()
{
    const auto image = attachedImage();
    if (!image)
        return std::nullopt;
    return image->mountUrl.toLocalFile() + QStringLiteral("/Rechnungen");
}

// Removes the file at once, then the record. If the image cannot be attached or the file cannot be
// removed, the record stays and keeps pointing to it. Without a path, or with the file already
// gone, only the record is deleted.
bool ExternalInvoice::remove()
{
    store::Context *context = CoreDataManager::shared().contextUserData();
    const QUrl path = filePath();
    if (!path.isEmpty()) {
        if (!attachedImage())
            return false;
        const QString file = path.toLocalFile();
        if (QFileInfo(file).exists() || QFileInfo(file).isSymLink()) {
            QFile f(file);
            if (!f.remove()) {
                LOG_ERROR_E_IN("remove()", f.errorString());
                return false;
            }
        }
    }
    // The owner lets go of the record before the deletion, so its relation does not keep a deleted
    // invoice.
    if (AccElement *owner = accElExternalInvoice())
        owner->remove(AccElement::Keys::externalInvoice, this);
    if (auto error = context->deleteObject(this)) {
        LOG_ERROR_E_IN("remove()", error->description);
        return false;
    }
    return true;
}

bool ExternalInvoice::removeOnceSaved()
{
    // A record never saved is known to no stored transaction: its copy can
    // go now.
    const QUrl path = filePath();
    if (path.isEmpty() || isInserted())
        return remove();
    // Attached before anything changes: if this fails, record and file are both left as they were.
    if (!attachedImage())
        return false;
    store::Context *context = CoreDataManager::shared().contextUserData();
    if (AccElement *owner = accElExternalInvoice())
        owner->remove(AccElement::Keys::externalInvoice, this);
    if (auto error = context->deleteObject(this)) {
        LOG_ERROR_E_IN("remove()", error->description);
        return false;
    }
    // Registered only after the deletion succeeded, with the path read beforehand, since the
    // record should no longer be asked for it.
    CopiesToRemove::of(context).add(path.toLocalFile());
    return true;
}

// With `failure`, the caller receives the reason and shows it; without it, a failed copy is
// reported to the user by notification.
bool ExternalInvoice::AddFile(const QUrl &file, QString *failure)
{
    const auto image = attachedImage(failure);
    if (!image)
        return false;
    const QString folder = image->mountUrl.toLocalFile() + QStringLiteral("/Rechnungen");
    if (!Paths::CreateFoler(folder, false)) {
        if (failure)
            *failure = whyNotWritten(folder, QString());
        return false;
    }
    QString target = folder + QLatin1Char('/') + file.fileName();
    // Settles the final name before copying; the copy and the stored path both use the result.
    Paths::MakeUniqueFileUrl(target);
    if (!Paths::CreateFoler(folder, false))
        return false;
    // A value here means failure, as copyIntoImage returns the error text and nothing on success.
    if (const std::optional<QString> systemText = copyIntoImage(file.toLocalFile(), target)) {
        // The log gets the reason the user reads.
        const QString why = whyNotWritten(folder, *systemText);
        LOG_ERROR_E_IN("AddFile(file:)", why);
        if (failure)
            *failure = why;
        else
            UserNotification::NewNotify(QStringLiteral("Fehler"),
                                        QStringLiteral("Beim Kopieren der Rechnung ist ein Fehler aufgetreten"),
                                        UserNotification::categories::info);
        return false;
    }
    // Set only once the copy is complete, so a failed attempt leaves the record's earlier path
    // untouched.
    setFilePath(QUrl::fromLocalFile(target));
    return true;
}

// An installed picker takes precedence over openPanel. A cancelled choice, or neither being
// available, gives false without a message.
bool ExternalInvoice::ChooseFile()
{
    const QString title = QStringLiteral("Rechnung auswählen");
    std::optional<QUrl> chosen;
    if (FilePicker *picker = FilePicker::installed())
        chosen = picker->pickFile(title, false, std::nullopt);
    else if (openPanel)
        chosen = openPanel(title);
    if (!chosen)
        return false;
    return AddFile(*chosen);
}

void ExternalInvoice::Open()
{
    if (filePath().isEmpty() || !attachedImage())
        return;
    DesktopOpener::openUrl(filePath());
}

// "scan.pdf" of an element with bill code "A17" becomes "Rechnung_A17_scan.pdf". A name that
// already starts with "Rechnung_" is kept, so the prefix is not added twice.
QString ExternalInvoice::exportFileName() const
{
    const QString name = filePath().fileName();
    if (name.isEmpty() || name.startsWith(QStringLiteral("Rechnung_")))
        return name;
    const AccElement *owner = accElExternalInvoice();
    // A reference number may carry "/" ("2024/017"): the copy stays one file
    // in the target folder.
    return safePathComponent(QStringLiteral("Rechnung_") + (owner ? owner->billCode() : QString()) + QLatin1Char('_')
                             + name);
}

std::optional<QUrl> ExternalInvoice::ExportInvoice(const QUrl &targetFolder)
{
    // The file lies in the mount folder, which may hold another image when
    // this one cannot be attached.
    if (!attachedImage())
        return std::nullopt;
    const QUrl path = filePath();
    if (path.isEmpty())
        return std::nullopt;
    const QString target = targetFolder.toLocalFile() + QLatin1Char('/') + exportFileName();
    QFile source(path.toLocalFile());
    // QFile::copy() does not overwrite: if the target folder already has a file of that name, the
    // export fails, is logged and returns nothing.
    if (!source.copy(target)) {
        LOG_ERROR_E_IN("ExportInvoice(targetFolder:)", Paths::copyErrorText(source));
        return std::nullopt;
    }
    return QUrl::fromLocalFile(target);
}

#include "ExternalInvoice.moc"
