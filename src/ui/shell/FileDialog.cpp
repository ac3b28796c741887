#include "shell/FileDialog.h"

#include "shell/FilePicker.h"
#include "shell/Paths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QSettings>

namespace {

QSettings userSettings()
{
    return QSettings(Paths::userSettingsFile(), QSettings::IniFormat);
}

QString folderKey(const QString &purpose)
{
    return QStringLiteral("fileDialogs/") + purpose;
}

// Qt's own dialog takes files or one folder. This one takes what the user
// selected in its list, files and folders alike, several at once. A name or
// path typed into "Dateiname" is taken as Qt's dialog takes it: a folder
// opens, a file is chosen. While a name is typed Qt's completer selects what
// it names in the list (with a path, every folder on the way): that
// selection is the typing's, not the user's choice. Once a typed folder has
// opened, what it selected lies outside the folder shown, where the list
// shows no selection; a click with Ctrl keeps it.
class FilesAndFoldersDialog : public QFileDialog
{
    Q_OBJECT
public:
    using QFileDialog::QFileDialog;

    QList<QUrl> chosen() const { return m_chosen.isEmpty() ? selectedUrls() : m_chosen; }

    void accept() override
    {
        m_chosen.clear();
        auto *list = findChild<QListView *>(QStringLiteral("listView"));
        if (list)
            keepOnlyShownSelection(list);
        const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (m_typed && name && !name->text().trimmed().isEmpty()) {
            if (list)
                list->selectionModel()->clearSelection();
            QFileDialog::accept();
            return;
        }
        if (list) {
            for (const QModelIndex &row : list->selectionModel()->selectedRows())
                m_chosen.append(QUrl::fromLocalFile(row.data(QFileSystemModel::FilePathRole).toString()));
        }
        if (m_chosen.isEmpty())
            QFileDialog::accept();
        else
            QDialog::accept();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QFileDialog::showEvent(event);
        if (m_watching)
            return;
        const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        m_watching = true;
        // Typing makes the name field's text the choice; a click or a key in
        // the list (or in its detail view, which shares its selection) makes
        // the selection the choice again.
        connect(name, &QLineEdit::textEdited, this, [this] { m_typed = true; });
        for (const QString &view : {QStringLiteral("listView"), QStringLiteral("treeView")}) {
            if (auto *items = findChild<QAbstractItemView *>(view)) {
                for (QWidget *watched : {static_cast<QWidget *>(items), items->viewport()}) {
                    watched->installEventFilter(this);
                    m_views.append(watched);
                }
            }
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && m_views.contains(watched))
            m_typed = false;
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // The dialog takes what the list shows selected: entries of the folder
    // shown. The details view shares the list's selection and its folder.
    static void keepOnlyShownSelection(QListView *list)
    {
        QItemSelectionModel *selection = list->selectionModel();
        QItemSelection hidden;
        for (const QModelIndex &index : selection->selectedIndexes())
            if (index.parent() != list->rootIndex())
                hidden.select(index, index);
        if (!hidden.isEmpty())
            selection->select(hidden, QItemSelectionModel::Deselect);
    }

    QList<QUrl> m_chosen;
    QList<QObject *> m_views;
    bool m_typed = false;
    bool m_watching = false;
};

class QtFilePicker : public FilePicker
{
public:
    QString prompt;

    std::optional<QUrl> pickFile(const QString &title, bool canChooseDirectories,
                                 const std::optional<QStringList> &allowedFileTypes) override
    {
        QFileDialog dialog(QApplication::activeWindow(), title);
        prepare(dialog, title);
        if (!prompt.isEmpty())
            dialog.setLabelText(QFileDialog::Accept, prompt);
        // Qt's dialog picks either files or folders; with folders allowed it
        // offers folders, as the callers that allow them want a folder.
        dialog.setFileMode(canChooseDirectories ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (allowedFileTypes) {
            QStringList patterns;
            for (const QString &type : *allowedFileTypes)
                patterns << QStringLiteral("*.") + type;
            dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        FileDialog::rememberFolder(title, dialog.directory().absolutePath());
        const QUrl url = dialog.selectedUrls().constFirst();
        if (!canChooseDirectories && !FilePicker::isAllowed(url.fileName(), allowedFileTypes))
            return std::nullopt;
        return url;
    }

    QList<QUrl> pickFiles(const QString &title) override
    {
        FilesAndFoldersDialog dialog(QApplication::activeWindow(), title);
        prepare(dialog, title);
        dialog.setOption(QFileDialog::ReadOnly);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        FileDialog::rememberFolder(title, dialog.directory().absolutePath());
        return dialog.chosen();
    }

private:
    static void prepare(QFileDialog &dialog, const QString &title)
    {
        // Qt's own dialog: it speaks German whatever the desktop's language,
        // and the documents panel reads the selection from its list.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setSizeGripEnabled(true);
        dialog.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setDirectory(FileDialog::startFolder(title));
    }
};

}

std::optional<QUrl> FileDialog::OpenFile(const QString &title, bool canChooseDirectories,
                                         const std::optional<QStringList> &allowedFileTypes)
{
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFile(title, canChooseDirectories, allowedFileTypes);
    QtFilePicker dialog;
    return dialog.pickFile(title, canChooseDirectories, allowedFileTypes);
}

QList<QUrl> FileDialog::OpenFiles(const QString &title)
{
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFiles(title);
    QtFilePicker dialog;
    return dialog.pickFiles(title);
}

std::optional<QUrl> FileDialog::OpenFolder(const QString &message, const QString &prompt)
{
    if (FilePicker *picker = FilePicker::installed())
        return picker->pickFile(message, true, std::nullopt);
    QtFilePicker dialog;
    dialog.prompt = prompt;
    return dialog.pickFile(message, true, std::nullopt);
}

QString FileDialog::startFolder(const QString &purpose)
{
    const QString last = userSettings().value(folderKey(purpose)).toString();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void FileDialog::rememberFolder(const QString &purpose, const QString &folder)
{
    userSettings().setValue(folderKey(purpose), folder);
}

std::optional<QUrl> FileDialog::OpenAudioFile()
{
    return OpenFile(QStringLiteral("Audio Datei auswählen"), false, audioFileTypes());
}

const QStringList &FileDialog::audioFileTypes()
{
    static const QStringList types = {
        QStringLiteral("3gp"),  QStringLiteral("aa"),    QStringLiteral("aac"),  QStringLiteral("aax"),
        QStringLiteral("act"),  QStringLiteral("aiff"),  QStringLiteral("amr"),  QStringLiteral("ape"),
        QStringLiteral("au"),   QStringLiteral("awb"),   QStringLiteral("dct"),  QStringLiteral("dss"),
        QStringLiteral("dvf"),  QStringLiteral("flac"),  QStringLiteral("gsm"),  QStringLiteral("iklax"),
        QStringLiteral("ivs"),  QStringLiteral("m4a"),   QStringLiteral("m4b"),  QStringLiteral("m4p"),
        QStringLiteral("mmf"),  QStringLiteral("mp3"),   QStringLiteral("mpc"),  QStringLiteral("msv"),
        QStringLiteral("nsf"),  QStringLiteral("ogg"),   QStringLiteral("oga"),  QStringLiteral("mogg"),
        QStringLiteral("opus"), QStringLiteral("ra"),    QStringLiteral("rm"),   QStringLiteral("raw"),
        QStringLiteral("sln"),  QStringLiteral("tta"),   QStringLiteral("vox"),  QStringLiteral("wav"),
        QStringLiteral("wv"),   QStringLiteral("webm"),  QStringLiteral("8svx"),
    };
    return types;
}

#include "FileDialog.moc"
