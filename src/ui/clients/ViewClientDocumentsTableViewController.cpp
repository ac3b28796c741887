#include "clients/ViewClientDocumentsTableViewController.h"

#include "backup/FileOperations.h"
#include "diskimage/DiskImage.h"
#include "shell/DesktopOpener.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Paths.h"

#include <QAbstractTableModel>
#include <QDir>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class DocumentsListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DocumentsListModel(ViewClientDocumentsTableViewController *view)
        : QAbstractTableModel(view)
        , m_view(view)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_view->m_items.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        // A click on another column sorts it ascending first.
        if (role == Qt::InitialSortOrderRole)
            return int(Qt::AscendingOrder);
        if (role != Qt::DisplayRole)
            return {};
        static const QStringList titles = {QStringLiteral("Name"), QStringLiteral("Geändert"),
                                           QStringLiteral("Größe")};
        return titles.value(section);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_view->m_items.size())
            return {};
        const Metadata &e = m_view->m_items[index.row()];
        if (role == Qt::DecorationRole && index.column() == 0)
            return e.icon;
        if (role == Qt::TextAlignmentRole && index.column() == 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        const QLocale locale;
        switch (index.column()) {
        case 0:
            return e.name;
        case 1:
            return locale.toString(e.date.toLocalTime(), QLocale::ShortFormat);
        case 2:
            return e.isFolder ? QStringLiteral("--")
                              : locale.formattedDataSize(e.size, 1, QLocale::DataSizeSIFormat);
        }
        return {};
    }
    void sort(int column, Qt::SortOrder order) override { m_view->sortBy(column, order); }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    ViewClientDocumentsTableViewController *m_view;
};

namespace {

// Why a copy or a removal failed: the log's text (names marked), the
// system's error number, what the user reads when the number says nothing,
// and the item inside a folder it concerns.
struct CopyFailure
{
    QString log;
    int code = 0;
    QString reason;
    QString item;

    QString shown() const
    {
        if (!reason.isEmpty() || !code)
            return reason;
        // In the system's language, as its other messages.
        const QString system = QString::fromLocal8Bit(std::strerror(code));
        return item.isEmpty() ? QStringLiteral("Meldung des Systems: ") + system
                              : QStringLiteral("Meldung des Systems zu „%1“: %2").arg(item, system);
    }
};

// Every name in the folder but "." and "..", hidden ones too; false (with
// errno) when the folder cannot be read whole: a copy or removal of part of
// it would pass for the whole.
bool readFolder(const QString &path, QStringList &names)
{
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

// Names the item inside a folder that failed, from the folder down.
bool failedIn(const QString &entry, CopyFailure &failure)
{
    failure.item = failure.item.isEmpty() ? entry : entry + QLatin1Char('/') + failure.item;
    return false;
}

// Copies a file, a link (as a link) or a folder with all it holds. Never
// overwrites; a folder is never copied into itself.
bool copyRecursively(const QString &source, const QString &destination, CopyFailure &failure)
{
    const QFileInfo info(source);
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink()) {
        failure.code = EEXIST;
        return false;
    }
    if (info.isSymLink()) {
        if (!QFile::link(info.symLinkTarget(), destination)) {
            failure.code = errno;
            failure.log = QStringLiteral("Link not copied: ") + logName(destination);
            return false;
        }
        return true;
    }
    if (info.isDir()) {
        const QString from = QDir::cleanPath(info.absoluteFilePath()) + QLatin1Char('/');
        if ((QDir::cleanPath(QFileInfo(destination).absoluteFilePath()) + QLatin1Char('/')).startsWith(from)) {
            failure.log = QStringLiteral("A folder cannot be copied into itself");
            failure.reason = QStringLiteral("Ein Ordner kann nicht in sich selbst kopiert werden.");
            return false;
        }
        QStringList entries;
        if (!readFolder(source, entries)) {
            failure.code = errno;
            failure.log = QStringLiteral("Folder not read: ") + logName(source) + QStringLiteral(": ")
                + qt_error_string(failure.code);
            return false;
        }
        if (!QDir().mkdir(destination)) {
            failure.code = errno;
            failure.log = QStringLiteral("Folder not created: ") + logName(destination);
            return false;
        }
        for (const QString &entry : entries) {
            if (!copyRecursively(source + QLatin1Char('/') + entry, destination + QLatin1Char('/') + entry, failure))
                return failedIn(entry, failure);
        }
        return true;
    }
    QFile file(source);
    errno = 0;
    if (!file.copy(destination)) {
        failure.code = errno;
        failure.log = Paths::copyErrorText(file);
        if (!failure.code)
            failure.reason = failure.log;
        return false;
    }
    return true;
}

// Removes a file, a link (not what it points to) or a folder with its
// content, up to the first thing that will not go; `removed` counts what
// went.
bool removeEntry(const QString &path, CopyFailure &failure, int &removed)
{
    const auto fail = [&] {
        failure.code = errno;
        failure.log =
            QStringLiteral("Not removed: ") + logName(path) + QStringLiteral(": ") + qt_error_string(failure.code);
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return fail();
    if (S_ISDIR(status.st_mode)) {
        QStringList entries;
        if (!readFolder(path, entries))
            return fail();
        for (const QString &entry : std::as_const(entries))
            if (!removeEntry(path + QLatin1Char('/') + entry, failure, removed))
                return failedIn(entry, failure);
        if (::rmdir(native.constData()) != 0)
            return fail();
    } else if (::unlink(native.constData()) != 0) {
        return fail();
    }
    ++removed;
    return true;
}

bool removeEntry(const QString &path)
{
    CopyFailure ignored;
    int removed = 0;
    return removeEntry(path, ignored, removed);
}

bool somethingAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The item is copied under a hidden name beside its place and then put there
// in one step, taking the place of an existing one only when `replace`: a
// copy that fails half-way leaves nothing under the name, and an item
// replaced stays as it was until the new one is complete. The hidden name is
// the image's own kind: should the program die before it is gone, the
// folder's next listing or the image's next attach takes it up.
bool copyIntoPlace(const QString &source, const QString &destination, bool replace, CopyFailure &failure)
{
    const QString part =
        QFile::decodeName(diskimage::DiskImage::temporaryPath(QFile::encodeName(destination).toStdString()).c_str());
    if (!copyRecursively(source, part, failure)) {
        removeEntry(part);
        return false;
    }
    const bool placed = replace ? ::renameat2(AT_FDCWD, QFile::encodeName(part).constData(), AT_FDCWD,
                                              QFile::encodeName(destination).constData(), RENAME_EXCHANGE)
            == 0
                                : FileOperations::renameNoReplace(part, destination, failure.log);
    if (!placed) {
        failure.code = errno;
        if (replace)
            failure.log = QStringLiteral("The copy cannot take the place of the existing item: ")
                + qt_error_string(failure.code);
        removeEntry(part);
        return false;
    }
    // After the swap the hidden name holds the item replaced.
    if (replace && !removeEntry(part))
        LOG_ERROR_IN("copyItem(source:destination:)", QStringLiteral("The replaced item stays beside the new one"));
    return true;
}

enum class Existing { KeepBoth, Replace, Cancel };

Existing askAboutExisting(const QString &name, const QString &freeName)
{
    const std::optional<int> answer = MessageBox::Choose(
        QStringLiteral("„%1“ ist in diesem Ordner bereits vorhanden.").arg(name),
        QStringLiteral("Soll das vorhandene Dokument durch das neue ersetzt werden? Wenn Sie beide behalten, wird das "
                       "neue als „%1“ hinzugefügt.")
            .arg(freeName),
        {QStringLiteral("Beide behalten"), QStringLiteral("Ersetzen"), QStringLiteral("Abbrechen")});
    if (answer == 0)
        return Existing::KeepBoth;
    return answer == 1 ? Existing::Replace : Existing::Cancel;
}

}

ViewClientDocumentsTableViewController::ViewClientDocumentsTableViewController(QWidget *parent)
    : QTableView(parent)
    , m_model(new DocumentsListModel(this))
{
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    setSortingEnabled(true);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { tableViewDoubleClick(); });
}

void ViewClientDocumentsTableViewController::reloadListing()
{
    if (!representedObject)
        return;
    diskimage::DiskImage::removeStaleTemporaries(QFile::encodeName(representedObject->toLocalFile()).toStdString());
    m_directory.emplace(*representedObject);
    m_items = m_directory->sortedFiles(sortOrder, sortAscending);
    m_model->reset();
}

void ViewClientDocumentsTableViewController::clearListing()
{
    representedObject.reset();
    m_directory.reset();
    m_items.clear();
    m_model->reset();
}

void ViewClientDocumentsTableViewController::sortBy(int column, Qt::SortOrder order)
{
    static const Directory::FileOrder orders[] = {Directory::FileOrder::Name, Directory::FileOrder::Date,
                                                  Directory::FileOrder::Size};
    if (column < 0 || column > 2)
        return;
    sortOrder = orders[column];
    sortAscending = order == Qt::AscendingOrder;
    if (!m_directory)
        return;
    // The listing is re-sorted, not re-read.
    m_items = m_directory->sortedFiles(sortOrder, sortAscending);
    m_model->reset();
}

const Metadata *ViewClientDocumentsTableViewController::selectedEntry() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty() || !m_directory || rows.first().row() >= m_items.size())
        return nullptr;
    return &m_items[rows.first().row()];
}

void ViewClientDocumentsTableViewController::tableViewDoubleClick()
{
    const Metadata *entry = selectedEntry();
    if (!entry)
        return;
    if (!entry->isFolder) {
        DesktopOpener::openUrl(entry->url);
        return;
    }
    representedObject = entry->url;
    reloadListing();
}

void ViewClientDocumentsTableViewController::removeSelected()
{
    const Metadata *entry = selectedEntry();
    if (!entry)
        return;
    CopyFailure failure;
    int removed = 0;
    if (!removeEntry(entry->url.toLocalFile(), failure, removed)) {
        LOG_ERROR_E_IN("removeSelected()", failure.log);
        const QString notRemoved = removed ? QStringLiteral("„%1“ konnte nicht ganz gelöscht werden.")
                                           : QStringLiteral("„%1“ konnte nicht gelöscht werden.");
        MessageBox::Warning(failure.shown(), notRemoved.arg(entry->name));
        // What did go shows in the folder's size.
        if (removed && notifyUpdate)
            notifyUpdate();
        return;
    }
    reloadListing();
    if (notifyUpdate)
        notifyUpdate();
}

bool ViewClientDocumentsTableViewController::copyItem(const QUrl &source, const QUrl &destination)
{
    QString target = destination.toLocalFile();
    const QString name = QFileInfo(target).fileName();
    bool replace = false;
    if (somethingAt(target)) {
        QString freeName = target;
        Paths::MakeUniqueFileUrl(freeName);
        switch (askAboutExisting(name, QFileInfo(freeName).fileName())) {
        case Existing::KeepBoth:
            target = freeName;
            break;
        case Existing::Replace:
            replace = true;
            break;
        case Existing::Cancel:
            return false;
        }
    }
    CopyFailure failure;
    if (!copyIntoPlace(source.toLocalFile(), target, replace, failure)) {
        // A result too large for the file system is no fault of the program.
        if (failure.code != ERANGE)
            LOG_ERROR_E_IN("copyItem(source:destination:)", failure.log);
        const QString notAdded = QStringLiteral("„%1“ konnte nicht hinzugefügt werden. Im Ordner ist nichts verändert.")
                                     .arg(QFileInfo(source.toLocalFile()).fileName());
        if (const QString why = failure.shown(); !why.isEmpty())
            MessageBox::Warning(why, notAdded);
        else
            MessageBox::Warning(notAdded);
        return false;
    }
    reloadListing();
    return true;
}

bool ViewClientDocumentsTableViewController::dropURLs(const QList<QUrl> &urls)
{
    if (!representedObject)
        return false;
    bool all = true;
    const QString folder = representedObject->toLocalFile();
    for (const QUrl &url : urls) {
        const QString name = QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
        if (!url.isLocalFile() || name.isEmpty()) {
            all = false;
            continue;
        }
        all = copyItem(url, QUrl::fromLocalFile(folder + QLatin1Char('/') + name)) && all;
    }
    reloadListing();
    if (notifyUpdate)
        notifyUpdate();
    return all;
}

bool ViewClientDocumentsTableViewController::acceptsDropAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return true;
    // The item view's own margins for "above" and "below" an item.
    const QRect rect = visualRect(index);
    const int margin = qBound(2, qRound(qreal(rect.height()) / 5.5), 12);
    return position.y() - rect.top() < margin || rect.bottom() - position.y() < margin;
}

void ViewClientDocumentsTableViewController::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls() && representedObject)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ViewClientDocumentsTableViewController::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls() && representedObject && acceptsDropAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ViewClientDocumentsTableViewController::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls() || !acceptsDropAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dropURLs(event->mimeData()->urls());
}

#include "ViewClientDocumentsTableViewController.moc"
