/*
 * Builds the restore sheet and restores from one of two sources: a file the user picks or an entry
 * of the automatic backups list. Choosing one clears the other, so at most one is set when the
 * import starts. The two bottom buttons share onButton, which asks shouldPerformSegue whether the
 * sheet may close; for the import button that question runs the whole restore before it is
 * answered. The restore asks for consent, has the open documents detached, and then picks the
 * BackupManager call by source and file extension.
 */
#include "backup/BackupImportViewController.h"

#include "backup/BackupManager.h"
#include "backup/BackupTexts.h"
#include "backup/ZipArchive.h"
#include "model/CoreDataManager.h"
#include "model/OpenDocuments.h"
#include "shell/FileDialog.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How an automatic backup is listed: its date.
QString listedName(const QDateTime &date)
{
    // This text is also the key by which autoBackupNamed finds the folder again, so both sides
    // must use the same format. The time of day is dropped: 5 March 2024, 14:30, becomes
    // "05.03.2024", and two backups of that day share one name.
    return QLocale(QLocale::German, QLocale::Germany).toString(date, QStringLiteral("dd.MM.yyyy"));
}

// The label has no parent yet; the layout it is put into hands it to the dialog.
QLabel *heading(const QString &text, bool large)
{
    auto *label = new QLabel(text);
    label->setProperty("role", "sectionTitle");
    if (large)
        label->setFont(Theme::sectionTitleFont(label->font()));
    return label;
}
}

BackupImportViewController::BackupImportViewController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Backup importieren"));
    setMinimumSize(520, 460);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    outer->setSpacing(Theme::spacing);
    outer->addWidget(heading(QStringLiteral("Backup importieren"), true));
    auto *hint = new QLabel(QStringLiteral("Ein Backup ersetzt alle gespeicherten Daten, Dokumente und Sessionvorlagen "
                                           "durch den Stand des Backups. Vorher wird ein Sicherheits-Backup des "
                                           "jetzigen Stands angelegt."));
    hint->setWordWrap(true);
    outer->addWidget(hint);
    outer->addSpacing(Theme::spacing);

    auto *fileRow = new QHBoxLayout;
    btnChooseFile = new QPushButton(QStringLiteral("Backup-Datei auswählen …"));
    chosenFile = new QLabel(QStringLiteral("Keine Datei ausgewählt"));
    chosenFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    chosenFile->setProperty("role", "secondary");
    fileRow->addWidget(btnChooseFile);
    fileRow->addWidget(chosenFile, 1);
    outer->addLayout(fileRow);
    outer->addSpacing(Theme::spacing);

    auto *autoRow = new QHBoxLayout;
    autoRow->addWidget(heading(QStringLiteral("Automatische Backups"), false));
    autoRow->addStretch(1);
    btnHelp = new QPushButton(QStringLiteral("?"));
    btnHelp->setToolTip(QStringLiteral("Über automatische Backups"));
    // The width is fixed to the preferred height, which makes the button square.
    btnHelp->setFixedWidth(btnHelp->sizeHint().height());
    autoRow->addWidget(btnHelp);
    outer->addLayout(autoRow);
    autoBackupList = new QListView;
    autoBackupList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    autoBackupList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_names = new QStringListModel(this);
    autoBackupList->setModel(m_names);
    outer->addWidget(autoBackupList, 1);

    importProgress = new QProgressBar;
    // An empty range from 0 to 0 turns the bar into a busy indicator, since the import reports no
    // percentage here.
    importProgress->setRange(0, 0);
    importProgress->setTextVisible(false);
    importProgress->setVisible(false);
    outer->addWidget(importProgress);
    statusText = new QLabel;
    statusText->setWordWrap(true);
    outer->addWidget(statusText);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Schließen"));
    // Tag 1 marks the button that only closes. The import button carries no tag, which reads as 0
    // and leads to the restore.
    btnClose->setProperty("tag", 1);
    btnImport = new QPushButton(QStringLiteral("Importieren"));
    btnImport->setDefault(true);
    btnImport->setProperty("role", "primary");
    buttons->addWidget(btnClose);
    buttons->addWidget(btnImport);
    outer->addLayout(buttons);

    m_names->setStringList(nameList());
    connect(btnChooseFile, &QPushButton::clicked, this, &BackupImportViewController::ImportView_Button);
    connect(btnHelp, &QPushButton::clicked, this, &BackupImportViewController::autoBackupHelp);
    connect(btnClose, &QPushButton::clicked, this, &BackupImportViewController::onButton);
    connect(btnImport, &QPushButton::clicked, this, &BackupImportViewController::onButton);
    // setModel created this selection model, so the connection has to come after it. Refilling
    // m_names later keeps the model object and with it the connection.
    connect(autoBackupList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // m_updating is set while setSelectedAutoBackup clears the list itself, so that a
                // change made by code is not taken for a choice of the user.
                if (!m_updating && current.isValid())
                    setSelectedAutoBackup(current.data().toString());
            });
}

BackupImportViewController *BackupImportViewController::present(QWidget *window)
{
    auto *sheet = new BackupImportViewController(window);
    // The sheet deletes itself when it closes, so the returned pointer is good only until then.
    // open() returns at once and does not wait for the user.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

QStringList BackupImportViewController::nameList()
{
    // Besides returning the names this refills m_autoBackups, the list autoBackupNamed searches.
    // Names and folders therefore always come from the same reading.
    m_autoBackups = BackupManager::readAutoBackup();
    std::stable_sort(m_autoBackups.begin(), m_autoBackups.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList names;
    for (const auto &entry : std::as_const(m_autoBackups))
        names << listedName(entry.first);
    return names;
}

std::optional<QUrl> BackupImportViewController::autoBackupNamed(const QString &name) const
{
    // With equal names the first entry wins, which after the sort is the older one.
    for (const auto &entry : m_autoBackups)
        if (listedName(entry.first) == name)
            return entry.second;
    return std::nullopt;
}

void BackupImportViewController::setSelectedAutoBackup(const std::optional<QString> &name)
{
    // The two setters call each other, but only when given a value: a name calls setImportPath
    // with nothing, and that call does not come back here. The chain ends after one step.
    m_selectedAutoBackup = name;
    if (name)
        setImportPath(std::nullopt);
    if (!name) {
        m_updating = true;
        autoBackupList->selectionModel()->clearSelection();
        // Clearing the selection alone would leave the current index in place. Clicking the same
        // entry again after choosing a file would then not change the current index, and the
        // backup would not be selected.
        autoBackupList->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
        m_updating = false;
    }
}

void BackupImportViewController::setImportPath(const std::optional<QUrl> &path)
{
    m_importPath = path;
    chosenFile->setText(path ? path->fileName() : QStringLiteral("Keine Datei ausgewählt"));
    chosenFile->setToolTip(path ? path->toLocalFile() : QString());
    if (path)
        setSelectedAutoBackup(std::nullopt);
}

void BackupImportViewController::ImportView_Button()
{
    const auto url = FileDialog::OpenFile(QStringLiteral("Ein Backup file auswählen"), false,
                                          QStringList{QStringLiteral("dmg"), QStringLiteral("svbackup"),
                                                      QStringLiteral("sparseimage")});
    // Without a result from the dialog the earlier choice stays, be it a file or an automatic
    // backup.
    if (url)
        setImportPath(url);
}

void BackupImportViewController::autoBackupHelp()
{
    MessageBox::Show(QStringLiteral(
        "Automatische Backups werden beim Start der Sofware jeden zweiten Tag erstellt. Es werden bis zu maximal 20 "
        "Backups gespeichert.\n Die automatischen Backups speichern keine Dateien - es werden nur die in der Software "
        "eingegeben Daten gesichert!\nUm alle Dateine (Audioaufnahmen, Sprachprotokolle, Dokumente zu Klienten) zu "
        "speichert, müssen manuel Backups erstellt werden."));
}

bool BackupImportViewController::shouldPerformSegue(QObject *sender)
{
    // True means the sheet may close. A null sender counts as the import button and starts the
    // restore.
    if (sender && sender->property("tag").toInt() == 1)
        return true;
    return runImport();
}

void BackupImportViewController::onButton()
{
    // sender() is set only while a signal of a button runs this slot; it is read once and used for
    // both decisions.
    QObject *button = sender();
    if (!shouldPerformSegue(button))
        return;
    if (button && button->property("tag").toInt() == 1)
        reject();
    else
        accept();
}

void BackupImportViewController::setWorking(bool working)
{
    importProgress->setVisible(working);
    statusText->setText(working ? QStringLiteral("Das Backup wird geprüft und importiert …") : QString());
    // The close button is locked as well, so the sheet cannot be closed by it during a restore.
    // Each call with true needs its call with false before runImport returns, or the sheet stays
    // locked.
    for (QPushButton *b : {btnChooseFile, btnHelp, btnClose, btnImport})
        b->setEnabled(!working);
    autoBackupList->setEnabled(!working);
}

bool BackupImportViewController::runImport()
{
    // Both gates come before any backup is read: a "no" here, or a refusal when detaching the
    // documents, leaves the sheet open with the choice kept.
    if (!MessageBox::Question(QStringLiteral("Alle gespeicherten Daten werden überschrieben.\nFortfahren?")))
        return false;
    if (!OpenDocuments::detachAllOrRefuse(BackupTexts::notRestored()))
        return false;
    // Damaged data have nothing better to go back to than the copies of the
    // last days; otherwise the support helps with them.
    if (m_selectedAutoBackup && !CoreDataManager::shared().userDataDamaged()) {
        MessageBox::Show(QStringLiteral("Um manuelle Backups zu importieren, wenden Sie sich bitte an den Support."));
        return true;
    }
    if (m_selectedAutoBackup) {
        // Only the name was stored, so the folder is looked up now in the list last read. If it is
        // not found, nothing is imported and the sheet stays open.
        const std::optional<QUrl> folder = autoBackupNamed(*m_selectedAutoBackup);
        if (!folder)
            return false;
        setWorking(true);
        const bool restored = BackupManager::importAutoBackup(*folder);
        setWorking(false);
        if (restored)
            MessageBox::Show(QStringLiteral("Das Backup wurde importiert."));
        return restored;
    }
    if (!m_importPath) {
        MessageBox::Show(QStringLiteral("Zuerste ein Backupfile auswählen."));
        return false;
    }
    const QUrl url = *m_importPath;
    // Only the last suffix counts, in lower case: "Praxis.2024.DMG" gives "dmg". With any other
    // extension than the three handled below, restored stays false.
    const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
    setWorking(true);
    bool restored = false;
    if (extension == QLatin1String("dmg") || extension == QLatin1String("sparseimage")) {
        restored = BackupManager::importImageBackup(url);
    } else if (extension == QLatin1String("svbackup")) {
        std::optional<QString> password;
        ZipArchive::Error error;
        // The archive is opened here only to learn whether it needs a password and to test one. If
        // opening fails, the password steps are skipped and unzipAndImportBackup decides the
        // result.
        const auto archive = ZipArchive::open(url.toLocalFile(), {}, error);
        bool cancelled = false;
        // A safety archive opens with the data password (or, written by an
        // older version, the setting's): the user never saw either.
        if (archive && archive->hasPassword())
            password = BackupManager::safetyArchivePassword(url);
        if (archive && archive->hasPassword() && !password) {
            password = MessageBox::PasswordInput(QStringLiteral("Backup verschlüsselt"),
                                                 QStringLiteral("Das Backup ist verschlüsselt. "
                                                                "Entschlüsselungspasswort eingeben zum Fortsetzen"));
            // Asks until the archive accepts the password or the prompt returns nothing. A
            // password found by safetyArchivePassword does not pass through this loop.
            while (password && !archive->checkPassword(password))
                password = MessageBox::PasswordInput(QStringLiteral("Passwort falsch"),
                                                     QStringLiteral("Das eingegebene Passwort ist falsch. Bitte "
                                                                    "erneut versuchen"));
            // An empty password alone is ambiguous: it also stands for an archive without
            // encryption. This flag keeps a cancelled prompt from starting an import.
            cancelled = !password;
        }
        if (!cancelled)
            restored = BackupManager::unzipAndImportBackup(url, password);
    }
    setWorking(false);
    if (restored) {
        // The backups are read again so that the list shows what is on disk after the restore.
        m_names->setStringList(nameList());
        // After a long wait the sheet should not just vanish.
        MessageBox::Show(QStringLiteral("Das Backup wurde importiert."));
    }
    return restored;
}
