// The documents tab of the client profile screen and its folder view, over a
// real encrypted document image made by our disk-image tool in the test's
// own folder.

#include "ClientPagesFixture.h"
#include "Screenshots.h"

#include "clients/ViewClientChangeFolderSizeViewController.h"
#include "clients/ViewClientDocumentsTab.h"
#include "clients/ViewClientDocumentsTableViewController.h"
#include "clients/ViewClientSubViewController.h"
#include "clients/ViewClientViewController.h"
#include "backup/WinToMacConverter.h"
#include "diskimage/DmgStorageManager.h"
#include "model/OpenDocuments.h"
#include "shell/DesktopOpener.h"
#include "shell/FilePicker.h"
#include "shell/LoadingOverlay.h"
#include "shell/QtMessageBoxPresenter.h"
#include "shell/Shell.h"
#include "shell/SystemErrorText.h"
#include "KillPoints.h"
#include "PrivateMount.h"
#include "ShellProgram.h"
#include "TestFiles.h"
#include "WaitUntil.h"
#include "WithoutPermissionOverride.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ScriptedFiles : public FilePicker
{
public:
    ScriptedFiles() { FilePicker::install(this); }
    ~ScriptedFiles() override { FilePicker::install(nullptr); }
    std::optional<QUrl> pickFile(const QString &, bool, const std::optional<QStringList> &) override { return {}; }
    QList<QUrl> pickFiles(const QString &title) override
    {
        titles << title;
        return files;
    }
    QStringList titles;
    QList<QUrl> files;
};

class DocumentsTabTest : public ClientPagesFixture
{
protected:
    void SetUp() override
    {
        ClientPagesFixture::SetUp();
        Shell::setToolFolder(QStringLiteral(SORVALIN_BIN_DIR));
        save = home.path() + QStringLiteral("/Praxis");
        volumes = home.path() + QStringLiteral("/Volumes");
        QDir().mkpath(save);
        QDir().mkpath(volumes);
        previousVolumes = DmgStorageManager::volumesRoot();
        ASSERT_TRUE(DmgStorageManager::setVolumesRoot(volumes));
        therapist->settings()->setSavePath(QUrl::fromLocalFile(save));
        DmgStorageManager::setSaveFolderProvider([this] { return std::optional<QString>(save); });
        anna = client(QStringLiteral("Anna"));
        bert = client(QStringLiteral("Bert"));
        page = std::make_unique<ViewClientViewController>();
        page->resize(1280, 800);
        page->show();
        tab = page->viewClientSection->documentsTab;
        page->viewClientSection->setCurrentWidget(tab);
        globalSelectedClient().setValue(anna);
    }
    void TearDown() override
    {
        page.reset();
        DmgStorageManager::setBusyHandler(nullptr);
        DmgStorageManager::detachAllMountedDevices();
        DmgStorageManager::setSaveFolderProvider(nullptr);
        DmgStorageManager::setVolumesRoot(previousVolumes);
        Shell::setToolFolder(QString());
        ClientPagesFixture::TearDown();
    }
    QString mount() const { return volumes + QStringLiteral("/SV_Files"); }
    QString folderOf(const Client *c) const { return mount() + QStringLiteral("/Clients/SV_") + c->id(); }
    QString shown() const
    {
        return tab->tableDocuments->representedObject ? tab->tableDocuments->representedObject->toLocalFile()
                                                       : QString();
    }
    QStringList rows() const
    {
        QStringList out;
        for (const Metadata &m : tab->tableDocuments->directoryItems())
            out << m.name;
        return out;
    }
    QString file(const QString &name, const QByteArray &content = "Inhalt")
    {
        const QString path = home.path() + QStringLiteral("/Quelle/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    void openAndWait()
    {
        QSignalSpy finished(tab, &ViewClientDocumentsTab::openFinished);
        QTest::mouseClick(tab->btnCreateFolder, Qt::LeftButton); // "Ordner öffnen"
        ASSERT_TRUE(tab->isOpening());
        ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    }

    // Anna's finding, open in an editor that saves in place, and the
    // program's own question when the image cannot be detached.
    void openFindingInAnEditor(std::unique_ptr<ShellProgram> &editor)
    {
        anna->person()->setFirstName(QStringLiteral("Anna"));
        anna->person()->setLastName(QStringLiteral("Huber"));
        DmgStorageManager::setBusyHandler(OpenDocuments::askToClose);
        tab->AttachDocumentsFolder();
        ASSERT_TRUE(tab->documentsFolderAttached());
        writeFile(finding(), "erste Fassung");
        editor = std::make_unique<ShellProgram>(ShellProgram::kEditor, QStringList{finding()});
        ASSERT_TRUE(editor->said("offen"));
    }
    QString finding() const { return folderOf(anna) + QStringLiteral("/Befund.pdf"); }

    QString save;
    QString volumes;
    QString previousVolumes;
    Client *anna = nullptr;
    Client *bert = nullptr;
    std::unique_ptr<ViewClientViewController> page;
    ViewClientDocumentsTab *tab = nullptr;
};

}

TEST_F(DocumentsTabTest, AttachWithoutAClientMountsNothing)
{
    globalSelectedClient().setValue(nullptr);
    tab->AttachDocumentsFolder();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Kein Profil ausgewählt"));
    EXPECT_FALSE(QFileInfo::exists(mount()));
    EXPECT_FALSE(tab->documentsFolderAttached());
}

TEST_F(DocumentsTabTest, AttachCreatesTheFolderStepsUpToTheRootAndDetachesForAnotherClient)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    EXPECT_TRUE(QFileInfo(folderOf(anna)).isDir());
    EXPECT_EQ(shown(), folderOf(anna));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(tab->documentsFolderSize(), 0u);

    QDir().mkpath(folderOf(bert));
    tab->btnBack_Click();
    EXPECT_EQ(shown(), mount() + QStringLiteral("/Clients"));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("SV_") + anna->id(), QStringLiteral("SV_") + bert->id()}));
    tab->btnBack_Click();
    EXPECT_EQ(shown(), mount());
    EXPECT_TRUE(rows().contains(QStringLiteral("Clients")));
    tab->btnBack_Click();
    EXPECT_EQ(shown(), mount());

    globalSelectedClient().setValue(bert);
    EXPECT_FALSE(QFileInfo::exists(mount()));
    EXPECT_FALSE(tab->documentsFolderAttached());
    EXPECT_EQ(tab->documentsFolderSize(), 0u);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(rows().isEmpty()) << "no entry of the folder shown before stays under another client";
}

TEST_F(DocumentsTabTest, DropsCopyIntoTheShownFolderWithoutOverwriting)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    int updates = 0;
    tab->tableDocuments->notifyUpdate = [&updates] { ++updates; };
    QFile existing(folderOf(anna) + QStringLiteral("/Zwei.txt"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("alt");
    existing.close();

    const QList<QUrl> drop = {QUrl::fromLocalFile(file(QStringLiteral("Eins.txt"))),
                              QUrl::fromLocalFile(file(QStringLiteral("Zwei.txt"), "neu")),
                              QUrl::fromLocalFile(file(QStringLiteral("Drei.txt")))};
    EXPECT_FALSE(tab->tableDocuments->dropURLs(drop));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(rows(), (QStringList{"Drei.txt", "Eins.txt", "Zwei.txt"}));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("alt"));

    // Onto a row is refused; between rows and below the last one is taken.
    auto *table = tab->tableDocuments;
    const QRect second = table->visualRect(table->model()->index(1, 0));
    EXPECT_FALSE(table->acceptsDropAt(second.center()));
    EXPECT_TRUE(table->acceptsDropAt(QPoint(second.center().x(), second.top())));
    EXPECT_TRUE(table->acceptsDropAt(QPoint(5, table->viewport()->height() - 2)));

    // A name as long as a folder takes (250 bytes) goes in as well.
    const QString longName = QString(123, QChar(u'Ä')) + QStringLiteral(".pdf");
    ASSERT_EQ(longName.toUtf8().size(), 250);
    EXPECT_TRUE(table->copyItem(QUrl::fromLocalFile(file(longName)),
                                QUrl::fromLocalFile(folderOf(anna) + QLatin1Char('/') + longName)));
    EXPECT_EQ(readAll(folderOf(anna) + QLatin1Char('/') + longName), "Inhalt");

    // A folder is copied with its content; never into itself.
    file(QStringLiteral("Ordner/Innen.txt"));
    EXPECT_TRUE(table->copyItem(QUrl::fromLocalFile(home.path() + QStringLiteral("/Quelle/Ordner")),
                                QUrl::fromLocalFile(folderOf(anna) + QStringLiteral("/Ordner"))));
    EXPECT_TRUE(QFileInfo::exists(folderOf(anna) + QStringLiteral("/Ordner/Innen.txt")));
    boxes.alerts.clear();
    EXPECT_FALSE(table->copyItem(QUrl::fromLocalFile(folderOf(anna) + QStringLiteral("/Ordner")),
                                 QUrl::fromLocalFile(folderOf(anna) + QStringLiteral("/Ordner/Kopie"))));
    EXPECT_FALSE(QFileInfo::exists(folderOf(anna) + QStringLiteral("/Ordner/Kopie")));
    ASSERT_EQ(boxes.alerts.size(), 1) << "a failed copy is told, with why";
    EXPECT_EQ(boxes.alerts.first().messageText,
              QStringLiteral("„Ordner“ konnte nicht hinzugefügt werden. Im Ordner ist nichts verändert."));
    EXPECT_EQ(boxes.alerts.first().informativeText,
              QStringLiteral("Ein Ordner kann nicht in sich selbst kopiert werden."));
}

// Adding a document under a name the folder holds already asks first; what
// is there stays unless the user chose to replace it.
TEST_F(DocumentsTabTest, AddingANameTheFolderHoldsAsksWhatToDo)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    const QString name = QStringLiteral("Notiz Ärztin.txt");
    writeFile(folderOf(anna) + QLatin1Char('/') + name, "alt");
    tab->btnRefresh_Click();
    ScriptedFiles picker;
    picker.files = {QUrl::fromLocalFile(file(name, "neu"))};
    const auto content = [&](const QString &entry) { return readAll(folderOf(anna) + QLatin1Char('/') + entry); };
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    const auto everything = [&] {
        return sorted(QDir(folderOf(anna)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    };

    struct Case
    {
        const char *what;
        int answer;
        QStringList entries;
        QByteArray original;
    };
    const QString kept = QStringLiteral("Notiz Ärztin (1).txt");
    const Case cases[] = {
        {"cancelled", AlertResponse::FirstButton + 2, {name}, "alt"},
        {"closed", 0, {name}, "alt"},
        {"both kept", AlertResponse::FirstButton, {kept, name}, "alt"},
        {"replaced", AlertResponse::FirstButton + 1, {kept, name}, "neu"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.alerts.clear();
        boxes.answer(c.answer);
        tab->AddDocuments();
        ASSERT_EQ(boxes.alerts.size(), 1);
        const AlertRequest &question = boxes.alerts.first();
        EXPECT_EQ(question.messageText, QStringLiteral("„Notiz Ärztin.txt“ ist in diesem Ordner bereits vorhanden."));
        EXPECT_EQ(question.buttons,
                  (QStringList{QStringLiteral("Beide behalten"), QStringLiteral("Ersetzen"), QStringLiteral("Abbrechen")}));
        EXPECT_EQ(everything(), c.entries) << "no half-made or left-over entry";
        EXPECT_EQ(sorted(rows()), c.entries);
        EXPECT_EQ(content(name), c.original);
    }
    EXPECT_EQ(content(kept), "neu");

    // The free name shown is the one a second copy gets.
    boxes.alerts.clear();
    boxes.answer(AlertResponse::FirstButton);
    tab->AddDocuments();
    EXPECT_TRUE(boxes.alerts.first().informativeText.contains(QStringLiteral("„Notiz Ärztin (2).txt“")))
        << boxes.alerts.first().informativeText.toStdString();
    EXPECT_EQ(content(QStringLiteral("Notiz Ärztin (2).txt")), "neu");

    // A folder takes the place of a file of its name as a whole.
    file(QStringLiteral("Befunde/Labor.pdf"), "Labor");
    writeFile(folderOf(anna) + QStringLiteral("/Befunde"), "eine Datei");
    boxes.answer(AlertResponse::FirstButton + 1);
    EXPECT_TRUE(tab->tableDocuments->copyItem(QUrl::fromLocalFile(home.path() + QStringLiteral("/Quelle/Befunde")),
                                              QUrl::fromLocalFile(folderOf(anna) + QStringLiteral("/Befunde"))));
    EXPECT_EQ(content(QStringLiteral("Befunde/Labor.pdf")), "Labor");
    EXPECT_FALSE(everything().contains(QStringLiteral(".Befunde.part")));
}

TEST_F(DocumentsTabTest, AddsChosenFilesRemovesAfterYesAndSortsByDate)
{
    tab->AttachDocumentsFolder();
    ScriptedFiles picker;
    picker.files = {QUrl::fromLocalFile(file(QStringLiteral("Alt.txt"))),
                    QUrl::fromLocalFile(file(QStringLiteral("Neu.txt"), QByteArray(5000, 'x')))};
    tab->AddDocuments();
    EXPECT_EQ(picker.titles, QStringList{QStringLiteral("Datei[en] auswählen")});
    EXPECT_EQ(rows(), (QStringList{"Alt.txt", "Neu.txt"}));
    // The size shown counts the added files at once, as a refresh does.
    const quint64 added = tab->documentsFolderSize();
    EXPECT_GT(added, 5000u);
    EXPECT_NE(tab->sizeLabel->text(), QStringLiteral("Größe: 0 Bytes"));
    tab->btnRefresh_Click();
    EXPECT_EQ(tab->documentsFolderSize(), added);

    QFile old(folderOf(anna) + QStringLiteral("/Alt.txt"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    old.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime);
    old.close();
    // Sorting re-sorts the listing it has: read it again with the new date
    // (both files were written within one tick of the file system's clock).
    tab->btnRefresh_Click();
    auto *header = tab->tableDocuments->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(rows(), (QStringList{"Alt.txt", "Neu.txt"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(rows(), (QStringList{"Neu.txt", "Alt.txt"}));

    // "Löschen" needs an entry to act on.
    EXPECT_FALSE(tab->btnDocumentRemove->isEnabled()) << "nothing selected";
    auto *table = tab->tableDocuments;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 0)).center());
    EXPECT_TRUE(tab->btnDocumentRemove->isEnabled());
    boxes.answer(AlertResponse::SecondButton);
    QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(tab->btnDocumentRemove->isEnabled()) << "kept: still selected";
    boxes.answer(AlertResponse::FirstButton);
    QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
    EXPECT_EQ(boxes.alerts.last().messageText, QStringLiteral("Soll die Datei wirklich gelöscht werden?"));
    EXPECT_EQ(rows(), QStringList{"Neu.txt"});
    EXPECT_FALSE(old.exists());
    EXPECT_FALSE(tab->btnDocumentRemove->isEnabled()) << "the removed entry's selection is gone with it";
}

TEST_F(DocumentsTabTest, OpenShowsTheFolderAndAFailedMountCreatesNothing)
{
    openAndWait();
    EXPECT_TRUE(tab->documentsFolderAttached());
    EXPECT_EQ(shown(), folderOf(anna));
    QDir().mkpath(folderOf(anna) + QStringLiteral("/Befunde"));
    for (const QString &name : {QStringLiteral("Erstgespräch.pdf"), QStringLiteral("Einverständnis.docx")})
        tab->tableDocuments->copyItem(QUrl::fromLocalFile(file(name, QByteArray(3000, 'x'))),
                                      QUrl::fromLocalFile(folderOf(anna) + QLatin1Char('/') + name));
    tab->btnRefresh_Click();
    EXPECT_EQ(rows(), (QStringList{"Befunde", "Einverständnis.docx", "Erstgespräch.pdf"}));
    saveScreenshot(page.get(), QStringLiteral("client-documents-tab"));
    globalSelectedClient().setValue(bert);
    ASSERT_FALSE(QFileInfo::exists(mount()));

    // The image no longer opens with this key: the tool refuses the mount.
    AppState::dataKey = QStringLiteral("falsch");
    openAndWait();
    EXPECT_FALSE(tab->documentsFolderAttached());
    EXPECT_TRUE(shown().isEmpty());
    // Nothing at the mount path: no clear-text folder outside the image.
    EXPECT_FALSE(QFileInfo::exists(mount()));
}

TEST_F(DocumentsTabTest, AnOpenThatEndsAfterTheClientChangedUnmountsAgain)
{
    QSignalSpy finished(tab, &ViewClientDocumentsTab::openFinished);
    tab->OpenDocumentsFolder();
    globalSelectedClient().setValue(bert);
    ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    EXPECT_FALSE(tab->documentsFolderAttached());
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(mount()));

    // Leaving the page while open runs ends the same way.
    tab->OpenDocumentsFolder();
    page->hide();
    ASSERT_TRUE(finished.wait(kGenerousWaitMs));
    EXPECT_FALSE(tab->documentsFolderAttached());
    EXPECT_FALSE(QFileInfo::exists(mount()));
}

namespace {

// Answers the program's alerts as the user does, by clicking the button of
// the next text of `clicks` in the dialog as drawn; records what each alert
// said and pictures the first one (unless `picture` is empty). Before a
// click `before(i)` may act.
class ClickedAlerts
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QStringList buttons;
    };

    ClickedAlerts(MessageBoxPresenter *previous, QStringList clicks, QString picture,
                  std::function<void(int)> before = {})
        : m_previous(previous), m_clicks(std::move(clicks)), m_picture(std::move(picture)), m_before(std::move(before))
    {
        MessageBoxPresenter::setCurrent(&m_presenter);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { answer(); });
        m_poll.start(20);
    }
    ~ClickedAlerts() { MessageBoxPresenter::setCurrent(m_previous); }

    QList<Seen> seen;

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        Seen alert{box->text(), box->informativeText(), {}};
        for (QAbstractButton *b : box->buttons())
            alert.buttons << b->text();
        const int index = int(seen.size());
        seen << alert;
        if (index == 0 && !m_picture.isEmpty()) {
            QDir().mkpath(screenshotFolder());
            EXPECT_TRUE(box->grab().save(screenshotFolder() + QLatin1Char('/') + m_picture + QStringLiteral(".png")));
        }
        if (m_before)
            m_before(index);
        for (QAbstractButton *b : box->buttons()) {
            if (index < m_clicks.size() && b->text() == m_clicks[index]) {
                b->click();
                return;
            }
        }
        box->reject();
    }

    QtMessageBoxPresenter m_presenter;
    MessageBoxPresenter *m_previous;
    QStringList m_clicks;
    QString m_picture;
    std::function<void(int)> m_before;
    QTimer m_poll;
};

}

// A document opened from the tab in an editor that saves in place: choosing
// another client cannot detach the image under it (its later saves would
// vanish). The user is told which document to close; the image stays
// attached, and the next change of client detaches it with the last save.
TEST_F(DocumentsTabTest, ADocumentOpenForWritingKeepsTheImageAttachedUntilItIsClosed)
{
    std::unique_ptr<ShellProgram> editor;
    openFindingInAnEditor(editor);
    {
        ClickedAlerts alerts(&boxes, {QStringLiteral("Erneut versuchen"), QStringLiteral("Später")},
                             QStringLiteral("client-documents-still-open"));
        globalSelectedClient().setValue(bert);
        ASSERT_EQ(alerts.seen.size(), 2) << "asked again while it is still open";
        const ClickedAlerts::Seen &alert = alerts.seen.first();
        EXPECT_EQ(alert.title, QStringLiteral("Dokument noch geöffnet"));
        EXPECT_TRUE(alert.text.startsWith(QStringLiteral("„Befund.pdf“ (Anna Huber) ist noch in einem anderen Programm")))
            << alert.text.toStdString();
        EXPECT_FALSE(alert.text.contains(QStringLiteral("SV_")) || alert.text.contains(QStringLiteral("Clients")))
            << "named as the user knows it";
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Erneut versuchen"), QStringLiteral("Später")}));
    }
    EXPECT_EQ(readAll(finding()), "erste Fassung") << "still attached";

    ASSERT_TRUE(editor->save("zweite Fassung"));
    ASSERT_TRUE(editor->close());
    globalSelectedClient().setValue(anna);
    EXPECT_FALSE(QFileInfo::exists(mount()));
    EXPECT_TRUE(boxes.alerts.isEmpty());
    tab->AttachDocumentsFolder();
    EXPECT_EQ(readAll(finding()), "zweite Fassung");
}

// At the quit the user is asked as well. Quitting anyway writes everything
// into the image as it is saved now, and says that later saves of the open
// document are lost: the mount folder lies in the runtime folder, which the
// next logout empties, so nothing may wait there for the next start.
TEST_F(DocumentsTabTest, AtTheQuitEverySavedDocumentGoesIntoTheImageAndSurvivesALogout)
{
    std::unique_ptr<ShellProgram> editor;
    openFindingInAnEditor(editor);
    const QString added = folderOf(anna) + QStringLiteral("/Brief.txt");
    writeFile(added, "in dieser Sitzung angelegt");
    ASSERT_TRUE(editor->save("vor dem Beenden gespeichert"));
    AppState::closeStepsRan = true;
    {
        ClickedAlerts alerts(&boxes, {QStringLiteral("Trotzdem beenden")}, QStringLiteral("quit-document-still-open"));
        EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
        ASSERT_EQ(alerts.seen.size(), 1);
        EXPECT_EQ(alerts.seen.first().buttons,
                  (QStringList{QStringLiteral("Erneut versuchen"), QStringLiteral("Trotzdem beenden")}));
        const QString text = alerts.seen.first().text;
        EXPECT_TRUE(text.contains(QStringLiteral("so, wie es jetzt gespeichert ist. Was Sie danach darin speichern, "
                                                 "geht verloren.")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("nächsten Start"))) << "nothing a logout undoes is promised";
    }
    EXPECT_FALSE(QFileInfo::exists(mount())) << "written back at the quit";
    ASSERT_TRUE(editor->save("und danach"));
    ASSERT_TRUE(editor->close());

    // The logout empties the runtime folder; then the next start.
    ASSERT_TRUE(QDir(volumes).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(volumes));
    AppState::closeStepsRan = false;
    EXPECT_TRUE(DmgStorageManager::detachAllMountedDevices());
    EXPECT_TRUE(boxes.alerts.isEmpty());
    tab->AttachDocumentsFolder();
    EXPECT_EQ(readAll(finding()), "vor dem Beenden gespeichert");
    EXPECT_EQ(readAll(added), "in dieser Sitzung angelegt");
}

// Answered "Erneut versuchen" once the document is closed: detached at once.
TEST_F(DocumentsTabTest, RetryingAfterTheDocumentIsClosedDetaches)
{
    std::unique_ptr<ShellProgram> editor;
    openFindingInAnEditor(editor);
    {
        ClickedAlerts alerts(&boxes, {QStringLiteral("Erneut versuchen")}, {}, [&](int) { editor->close(); });
        globalSelectedClient().setValue(bert);
        EXPECT_EQ(alerts.seen.size(), 1);
    }
    EXPECT_FALSE(QFileInfo::exists(mount()));
}

// "Hinzufügen …" with a file the user may not read: the alert says so in
// the system's words, and nothing enters the folder.
TEST_F(DocumentsTabTest, AFailedAddSaysWhy)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    ScriptedFiles picker;
    const QString locked = file(QStringLiteral("Gesperrt.txt"));
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    picker.files = {QUrl::fromLocalFile(locked)};
    ClickedAlerts alerts(&boxes, {QStringLiteral("OK")}, QStringLiteral("client-documents-not-added"));
    {
        WithoutPermissionOverride asTheUser;
        QTest::mouseClick(tab->btnDocumentAdd, Qt::LeftButton);
    }
    ASSERT_EQ(alerts.seen.size(), 1);
    EXPECT_EQ(alerts.seen.first().title,
              QStringLiteral("„Gesperrt.txt“ konnte nicht hinzugefügt werden. Im Ordner ist nichts verändert."));
    EXPECT_EQ(alerts.seen.first().text,
              QStringLiteral("Meldung des Systems: ") + systemErrorText(EACCES)
                  + QStringLiteral("\n\nBitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                                   "„Berechtigungen“) das Recht, „Gesperrt.txt“ zu lesen, und versuchen Sie es erneut."));
    EXPECT_EQ(QDir(folderOf(anna)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// "Hinzufügen …" with folders whose content the user may not read all of: a
// folder of mode 000 and one holding such a folder. Each is told, with the
// system's reason and the folder inside that failed, and nothing of them
// stands in the client's folder, not even an empty folder. "Löschen" of a
// folder whose content may not go says why as well.
TEST_F(DocumentsTabTest, AFolderThatCannotBeReadIsNotAddedAndAFailedDeleteSaysWhy)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    const QString denied = systemErrorText(EACCES);
    const QString locked = QFileInfo(file(QStringLiteral("Akten/Befund.pdf"))).path();
    const QString holder = QFileInfo(file(QStringLiteral("Mappe/Brief.txt"))).path();
    const QString inner = QFileInfo(file(QStringLiteral("Mappe/Privat/Notiz.txt"))).path();
    const QString findings = folderOf(anna) + QStringLiteral("/Befunde");
    writeFile(findings + QStringLiteral("/Befund.pdf"), "bleibt");
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString &folder : {locked, inner})
        ASSERT_TRUE(QFile::setPermissions(folder, {}));
    ASSERT_TRUE(QFile::setPermissions(findings, QFile::ReadOwner | QFile::ExeOwner));
    const auto restore = qScopeGuard([&] {
        for (const QString &folder : {locked, inner, findings})
            QFile::setPermissions(folder, readable);
    });
    tab->btnRefresh_Click();
    ScriptedFiles picker;
    picker.files = {QUrl::fromLocalFile(locked), QUrl::fromLocalFile(holder)};
    const auto rightTo = [](const char *right) {
        return QStringLiteral("\n\nBitte geben Sie Ihrem Benutzerkonto im Dateimanager (unter „Eigenschaften“ › "
                              "„Berechtigungen“) das Recht, %1, und versuchen Sie es erneut.")
            .arg(QString::fromUtf8(right));
    };
    const auto notAdded = [](const char *name) {
        return QStringLiteral("„%1“ konnte nicht hinzugefügt werden. Im Ordner ist nichts verändert.")
            .arg(QString::fromUtf8(name));
    };
    {
        ClickedAlerts alerts(&boxes, {QStringLiteral("OK"), QStringLiteral("OK")},
                             QStringLiteral("client-documents-folder-not-added"));
        WithoutPermissionOverride asTheUser;
        QTest::mouseClick(tab->btnDocumentAdd, Qt::LeftButton);
        ASSERT_EQ(alerts.seen.size(), 2);
        EXPECT_EQ(alerts.seen[0].title, notAdded("Akten"));
        EXPECT_EQ(alerts.seen[0].text, QStringLiteral("Meldung des Systems: ") + denied + rightTo("„Akten“ zu lesen"));
        EXPECT_EQ(alerts.seen[1].title, notAdded("Mappe"));
        EXPECT_EQ(alerts.seen[1].text,
                  QStringLiteral("Meldung des Systems zu „Privat“: ") + denied + rightTo("„Mappe/Privat“ zu lesen"));
    }
    EXPECT_EQ(QDir(folderOf(anna)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Befunde")});
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Befunde")});

    tab->tableDocuments->selectRow(0);
    {
        ClickedAlerts alerts(&boxes, {QStringLiteral("Ja"), QStringLiteral("OK")}, {});
        WithoutPermissionOverride asTheUser;
        QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
        ASSERT_EQ(alerts.seen.size(), 2);
        EXPECT_EQ(alerts.seen[1].title, QStringLiteral("„Befunde“ konnte nicht gelöscht werden."));
        EXPECT_EQ(alerts.seen[1].text, QStringLiteral("Meldung des Systems zu „Befund.pdf“: ") + denied
                                           + rightTo("im Ordner „Befunde“ zu schreiben"));
    }
    EXPECT_EQ(readAll(findings + QStringLiteral("/Befund.pdf")), "bleibt");
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Befunde")});
}

// A folder holding links is added as the image keeps it, which is what the
// tab lists: links to places inside the folder stay the links they are
// (relative ones relative); a link to a file outside, one to another
// client's folder, one to /etc, one that climbs out, and a pipe are left out
// and named in the add's one notice; a link the user chose itself is taken
// as the file it points to. Closing and opening the folder again lists the
// same, and the close drops nothing.
TEST_F(DocumentsTabTest, AFolderWithLinksIsAddedAsTheImageKeepsIt)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    QStringList noticed;
    DmgStorageManager::setNotifier([&](const QString &header, const QString &) { noticed << header; });
    const auto forget = qScopeGuard([] { DmgStorageManager::setNotifier(nullptr); });
    const QString folder = QFileInfo(file(QStringLiteral("Akten/normal.txt"), "normal")).path();
    file(QStringLiteral("Akten/Unterordner/innen.txt"), "innen");
    const QString outside = file(QStringLiteral("extern.txt"), "extern");
    const QString otherClient = QFileInfo(file(QStringLiteral("Klient Meier/Befund.txt"), "fremd")).path();
    const auto link = [&](const QString &target, const QString &name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(folder + QLatin1Char('/') + name).constData()),
                  0);
    };
    link(outside, QStringLiteral("extern.txt"));
    link(otherClient, QStringLiteral("Meier"));
    link(QStringLiteral("/etc"), QStringLiteral("etc"));
    link(QStringLiteral("../extern.txt"), QStringLiteral("hinauf.txt"));
    link(QStringLiteral("normal.txt"), QStringLiteral("relativ.txt"));
    link(QStringLiteral("Unterordner/innen.txt"), QStringLiteral("tiefer.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/Pipe")).constData(), 0600), 0);

    // A link chosen itself is taken as the file it points to.
    const QString chosenLink = home.path() + QStringLiteral("/Quelle/Verweis.txt");
    ASSERT_TRUE(QFile::link(outside, chosenLink));

    ScriptedFiles picker;
    picker.files = {QUrl::fromLocalFile(folder), QUrl::fromLocalFile(chosenLink)};
    QTest::mouseClick(tab->btnDocumentAdd, Qt::LeftButton); // "Hinzufügen …"
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts.first().messageText, QStringLiteral("Nicht alles aus „Akten“ wurde hinzugefügt"));
    const QString told = boxes.alerts.first().informativeText;
    for (const QString &line : {QStringLiteral("\nAkten/extern.txt → ") + outside,
                                QStringLiteral("\nAkten/Meier → ") + otherClient,
                                QStringLiteral("\nAkten/etc → /etc"), QStringLiteral("\nAkten/hinauf.txt → ../extern.txt"),
                                QStringLiteral("\nAkten/Pipe")})
        EXPECT_TRUE(told.contains(line)) << line.toStdString() << " in " << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("relativ.txt")) || told.contains(QStringLiteral("tiefer.txt")));

    const QString added = folderOf(anna) + QStringLiteral("/Akten");
    const auto listed = [&] {
        tab->tableDocuments->representedObject = QUrl::fromLocalFile(added);
        tab->tableDocuments->reloadListing();
        QStringList names = rows();
        names.sort();
        return names;
    };
    const QStringList kept = {QStringLiteral("Unterordner"), QStringLiteral("normal.txt"), QStringLiteral("relativ.txt"),
                              QStringLiteral("tiefer.txt")};
    EXPECT_EQ(listed(), kept);
    EXPECT_EQ(QFile::symLinkTarget(added + QStringLiteral("/relativ.txt")), added + QStringLiteral("/normal.txt"));
    char target[64] = {};
    ASSERT_GT(::readlink(QFile::encodeName(added + QStringLiteral("/relativ.txt")).constData(), target, sizeof target - 1),
              0);
    EXPECT_STREQ(target, "normal.txt") << "a relative link stays relative";

    EXPECT_FALSE(QFileInfo(folderOf(anna) + QStringLiteral("/Verweis.txt")).isSymLink());

    globalSelectedClient().setValue(bert);
    ASSERT_FALSE(QFileInfo::exists(mount()));
    EXPECT_EQ(noticed, QStringList()) << "the close drops nothing the tab listed";
    globalSelectedClient().setValue(anna);
    tab->AttachDocumentsFolder();
    EXPECT_EQ(listed(), kept);
    EXPECT_EQ(readAll(added + QStringLiteral("/relativ.txt")), "normal");
    EXPECT_EQ(readAll(added + QStringLiteral("/tiefer.txt")), "innen");
    EXPECT_EQ(readAll(added + QStringLiteral("/Unterordner/innen.txt")), "innen");
    EXPECT_EQ(readAll(folderOf(anna) + QStringLiteral("/Verweis.txt")), "extern");
}

// Adding a folder of many files and deleting it run off the interface
// thread: events are handled meanwhile, the window shows what it does with a
// progress bar, and the folder is listed only once it is whole and gone from
// the list only once it is gone.
TEST_F(DocumentsTabTest, AddingAndDeletingAFolderShowsTheProgressAndListsItWhole)
{
    // In a main window, as the program shows the page.
    QMainWindow window;
    window.setCentralWidget(page.get());
    window.resize(1280, 800);
    window.show();
    page->show();
    const auto giveBack = qScopeGuard([&] { page->setParent(nullptr); });
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    for (int i = 0; i < 300; ++i)
        file(QStringLiteral("Archiv/Seite %1.txt").arg(i), QByteArray(3000, 'x'));
    tab->tableDocuments->showProgressAfter = std::chrono::milliseconds(0);
    struct Seen
    {
        QString text;
        int percent = -1;
        QStringList rows;
    };
    std::optional<Seen> seen;
    // Posted before the work starts, so handled while it runs.
    const auto lookWhileItRuns = [&](const QString &picture) {
        seen.reset();
        QMetaObject::invokeMethod(
            &window,
            [&, picture] {
                Seen now;
                if (auto *veil = window.findChild<LoadingOverlay *>(); veil && veil->isVisible()) {
                    now.text = veil->findChild<QLabel *>()->text();
                    now.percent = veil->progress();
                    QDir().mkpath(screenshotFolder());
                    EXPECT_TRUE(window.grab().save(screenshotFolder() + QLatin1Char('/') + picture));
                }
                now.rows = rows();
                seen = now;
            },
            Qt::QueuedConnection);
    };

    ScriptedFiles picker;
    picker.files = {QUrl::fromLocalFile(home.path() + QStringLiteral("/Quelle/Archiv"))};
    lookWhileItRuns(QStringLiteral("client-documents-adding.png"));
    QTest::mouseClick(tab->btnDocumentAdd, Qt::LeftButton); // "Hinzufügen …"
    ASSERT_TRUE(seen) << "nothing was handled while the folder was added";
    EXPECT_EQ(seen->text, QStringLiteral("„Archiv“ wird hinzugefügt …"));
    EXPECT_GE(seen->percent, 0) << "with its progress bar";
    EXPECT_EQ(seen->rows, QStringList());
    EXPECT_EQ(window.findChild<LoadingOverlay *>(), nullptr);
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Archiv")});
    EXPECT_EQ(QDir(folderOf(anna) + QStringLiteral("/Archiv")).entryList(QDir::Files).size(), 300);
    EXPECT_TRUE(boxes.alerts.isEmpty());

    tab->tableDocuments->selectRow(0);
    boxes.answer(AlertResponse::FirstButton); // "Ja"
    lookWhileItRuns(QStringLiteral("client-documents-deleting.png"));
    QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
    ASSERT_TRUE(seen) << "nothing was handled while the folder was deleted";
    EXPECT_EQ(seen->text, QStringLiteral("„Archiv“ wird gelöscht …"));
    EXPECT_EQ(seen->rows, QStringList{QStringLiteral("Archiv")});
    EXPECT_EQ(window.findChild<LoadingOverlay *>(), nullptr);
    EXPECT_EQ(rows(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(folderOf(anna) + QStringLiteral("/Archiv")));
}

// "Ersetzen" killed at every step: the document is the old one or the new
// one, whole, and what the kill left under a hidden name goes at the
// folder's next listing, or for a folder not shown, at the image's next
// attach. The user's own hidden files stay.
TEST_F(DocumentsTabTest, AReplaceKilledHalfWayLeavesNoHiddenCopyBehind)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    const QString findings = folderOf(anna) + QStringLiteral("/Befunde");
    ASSERT_TRUE(QDir().mkpath(findings));
    const QString source = file(QStringLiteral("Befund.pdf"), "neu");
    for (const QString &folder : {folderOf(anna), findings}) {
        writeFile(folder + QStringLiteral("/.eigene-notiz"), "meins");
        writeFile(folder + QStringLiteral("/.Vorlage.pdf.part"), "meins");
    }
    const auto hidden = [](const QString &folder) {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeIf([](const QString &n) { return !n.startsWith(QLatin1Char('.')); });
        names.sort();
        return names;
    };
    const QStringList usersOwn = {QStringLiteral(".Vorlage.pdf.part"), QStringLiteral(".eigene-notiz")};
    const auto replaceKilledAt = [&](const QString &folder, long step) {
        writeFile(folder + QStringLiteral("/Befund.pdf"), "alt");
        return killpoints::runKilledAt(
            [&] {
                boxes.answer(AlertResponse::FirstButton + 1); // "Ersetzen"
                return tab->tableDocuments->copyItem(QUrl::fromLocalFile(source),
                                                     QUrl::fromLocalFile(folder + QStringLiteral("/Befund.pdf")));
            },
            step);
    };

    const killpoints::Run whole = replaceKilledAt(folderOf(anna), 0);
    ASSERT_TRUE(whole.succeeded);
    ASSERT_GT(whole.steps, 0);
    int leftBehind = 0;
    // How many steps a run takes can differ by a few (the tab draws its veil
    // only where the copy takes a while): each step is killed in turn until a
    // run ends on its own.
    for (long step = 1;; ++step) {
        SCOPED_TRACE(step);
        ASSERT_LE(step, whole.steps + 100) << "the replace never ended on its own";
        const killpoints::Run run = replaceKilledAt(folderOf(anna), step);
        if (!run.killed) {
            ASSERT_TRUE(run.succeeded);
        }
        const QByteArray content = readAll(folderOf(anna) + QStringLiteral("/Befund.pdf"));
        EXPECT_TRUE(content == "alt" || content == "neu") << content.toStdString();
        leftBehind += hidden(folderOf(anna)) != usersOwn;
        tab->btnRefresh_Click();
        EXPECT_EQ(hidden(folderOf(anna)), usersOwn);
        EXPECT_EQ(rows(), (QStringList{QStringLiteral("Befund.pdf"), QStringLiteral("Befunde")}));
        if (!run.killed)
            break;
    }
    EXPECT_GT(leftBehind, 0) << "some kill must leave a hidden copy, or this shows nothing";

    // Killed after the swap in a folder the tab does not show.
    for (long step = whole.steps; hidden(findings) == usersOwn && step > 0; --step)
        replaceKilledAt(findings, step);
    ASSERT_NE(hidden(findings), usersOwn);
    globalSelectedClient().setValue(bert);
    ASSERT_FALSE(QFileInfo::exists(mount())) << "the leftover went into the image";
    globalSelectedClient().setValue(anna);
    tab->AttachDocumentsFolder();
    EXPECT_EQ(hidden(findings), usersOwn);
    EXPECT_EQ(readAll(findings + QStringLiteral("/.eigene-notiz")), "meins");
}

// "Löschen" of a folder of 500 documents, the program killed at one of its
// steps: the move aside, the first, the 100th and the last unlink, the
// removal of the emptied folder, the last step of all. The folder is listed
// whole or not at all
// when the tab lists it again, and what the kill left under a hidden name is
// gone then.
TEST_F(DocumentsTabTest, ADeletionKilledHalfWayListsTheFolderWholeOrNotAtAll)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    const QString archive = folderOf(anna) + QStringLiteral("/Archiv");
    const auto everything = [&] {
        return QDir(folderOf(anna)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const auto deleteKilledAt = [&](long step) {
        for (const QString &name : everything())
            EXPECT_TRUE(QDir(folderOf(anna) + QLatin1Char('/') + name).removeRecursively());
        for (int i = 0; i < 500; ++i)
            writeFile(archive + QStringLiteral("/Seite %1.txt").arg(i), "Seite");
        tab->btnRefresh_Click();
        EXPECT_EQ(rows(), QStringList{QStringLiteral("Archiv")});
        tab->tableDocuments->selectRow(0);
        const killpoints::Run run = killpoints::runKilledAt(
            [&] {
                boxes.answer(AlertResponse::FirstButton); // "Ja"
                QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
                return true;
            },
            step);
        tab->btnRefresh_Click();
        return run;
    };

    const killpoints::Run whole = deleteKilledAt(0);
    ASSERT_TRUE(whole.succeeded);
    ASSERT_EQ(everything(), QStringList());
    ASSERT_GE(whole.steps, 502) << "the move aside, 500 unlinks, the folder's removal";
    for (const long step : {1L, 2L, 101L, 501L, 502L, whole.steps}) {
        SCOPED_TRACE(step);
        // The last step counted can lie past the end of a run that draws no
        // veil: that run ends on its own.
        const killpoints::Run run = deleteKilledAt(step);
        ASSERT_TRUE(run.killed || (step == whole.steps && run.succeeded));
        if (rows().isEmpty())
            EXPECT_FALSE(QFileInfo::exists(archive));
        else
            EXPECT_EQ(QDir(archive).entryList(QDir::Files).size(), 500) << "listed, so whole";
        EXPECT_EQ(everything(), rows()) << "nothing left under a hidden name";
    }
}

// "Löschen" of a folder with a folder of elsewhere mounted inside (a network
// drive, say), and of such a folder itself: what is mounted stays as it is,
// the folder stands where it stood, and the user reads why.
TEST_F(DocumentsTabTest, ADeletionLeavesWhatIsMountedAsItIs)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    writeFile(folderOf(anna) + QStringLiteral("/Archiv/eigene.txt"), "eigene");
    const struct
    {
        QString selected;
        QString mounted;
        QString why;
    } cases[] = {
        {QStringLiteral("Archiv"), QStringLiteral("Archiv/Laufwerk"),
         QStringLiteral("Darin ist „Laufwerk“ von anderswo eingehängt (etwa ein Netzlaufwerk).")},
        {QStringLiteral("Netz"), QStringLiteral("Netz"),
         QStringLiteral("Der Ordner ist von anderswo eingehängt (etwa ein Netzlaufwerk).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.toStdString());
        const QString drive = folderOf(anna) + QLatin1Char('/') + c.mounted;
        writeFile(drive + QStringLiteral("/fremd.txt"), "fremd");
        const PrivateMount mount(drive, PrivateMount::Disk::bound);
        if (!mount.available())
            GTEST_SKIP() << mount.why().toStdString();
        tab->btnRefresh_Click();
        const int row = int(rows().indexOf(c.selected));
        ASSERT_GE(row, 0);
        tab->tableDocuments->selectRow(row);
        boxes.alerts.clear();
        boxes.answer(AlertResponse::FirstButton); // "Ja"
        QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
        EXPECT_EQ(readAll(drive + QStringLiteral("/fremd.txt")), "fremd");
        EXPECT_TRUE(rows().contains(c.selected));
        ASSERT_FALSE(boxes.alerts.isEmpty());
        EXPECT_TRUE(boxes.alerts.last().messageText.startsWith(QStringLiteral("„%1“ konnte nicht").arg(c.selected)))
            << boxes.alerts.last().messageText.toStdString();
        EXPECT_TRUE(boxes.alerts.last().informativeText.startsWith(c.why))
            << boxes.alerts.last().informativeText.toStdString();
        if (c.selected == QStringLiteral("Archiv"))
            saveAlertScreenshot(boxes.alerts.last(), QStringLiteral("client-documents-deletion-stops-at-a-mount"));
    }
}

// "Löschen" of a folder one of whose folders another program swaps for a
// link to another client's folder just as the removal reaches it: the link
// goes, what it leads to stays.
TEST_F(DocumentsTabTest, ADeletionRemovesALinkSwappedInForAFolderNotWhatItLeadsTo)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    writeFile(folderOf(anna) + QStringLiteral("/Akten/Unterordner/innen.txt"), "innen");
    writeFile(folderOf(anna) + QStringLiteral("/Akten/Brief.txt"), "Brief");
    const QString bertsFolder = folderOf(bert) + QStringLiteral("/Unterlagen");
    writeFile(bertsFolder + QStringLiteral("/Befund.txt"), "Bert");
    bool swapped = false;
    ViewClientDocumentsTableViewController::beforeEmptyingFolder = [&](const QString &folder) {
        if (swapped || !folder.endsWith(QStringLiteral("/Unterordner")))
            return;
        swapped = true;
        EXPECT_EQ(::rename(QFile::encodeName(folder).constData(),
                           QFile::encodeName(home.path() + QStringLiteral("/weg")).constData()),
                  0);
        EXPECT_EQ(::symlink(QFile::encodeName(bertsFolder).constData(), QFile::encodeName(folder).constData()), 0);
    };
    const auto forget = qScopeGuard([] { ViewClientDocumentsTableViewController::beforeEmptyingFolder = nullptr; });

    tab->btnRefresh_Click();
    ASSERT_EQ(rows(), QStringList{QStringLiteral("Akten")});
    tab->tableDocuments->selectRow(0);
    boxes.alerts.clear();
    boxes.answer(AlertResponse::FirstButton); // "Ja"
    QTest::mouseClick(tab->btnDocumentRemove, Qt::LeftButton);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(readAll(bertsFolder + QStringLiteral("/Befund.txt")), "Bert");
    EXPECT_EQ(rows(), QStringList());
    EXPECT_EQ(QDir(folderOf(anna)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    ASSERT_FALSE(boxes.alerts.isEmpty());
    EXPECT_EQ(boxes.alerts.size(), 1) << "only the question, no failure: "
                                      << boxes.alerts.last().messageText.toStdString() << " "
                                      << boxes.alerts.last().informativeText.toStdString();
}

// An added folder whose entries change while it is copied, each change made
// through the copy's hook just before the copy reaches the entry: a
// sub-folder swapped for a link to another client's folder, a file swapped
// for a link to a file outside, a file replaced by another one. Nothing
// they lead to comes in: each is left out and named in the add's one
// notice, and the rest is added.
TEST_F(DocumentsTabTest, EntriesChangedWhileAFolderIsAddedAreLeftOutAndNamed)
{
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    const QString folder = QFileInfo(file(QStringLiteral("Akten/normal.txt"), "normal")).path();
    for (const char *name : {"Unterordner/innen.txt", "Unterordner/zweite.txt"})
        file(QStringLiteral("Akten/") + QLatin1String(name), "innen");
    file(QStringLiteral("Akten/Brief.txt"), "Brief");
    file(QStringLiteral("Akten/Notiz.txt"), "Notiz");
    for (const char *name : {"Teil/vorher.txt", "Teil/Tief/nachher.txt"})
        file(QStringLiteral("Akten/") + QLatin1String(name), "Teil");
    const QString otherClient = QFileInfo(file(QStringLiteral("Klient Meier/innen.txt"), "fremd")).path();
    file(QStringLiteral("Klient Meier/zweite.txt"), "fremd");
    const QString outside = file(QStringLiteral("extern.txt"), "fremd");
    const auto moveAway = [&](const QString &name) {
        EXPECT_EQ(::rename(QFile::encodeName(folder + QLatin1Char('/') + name).constData(),
                           QFile::encodeName(home.path() + QStringLiteral("/weg-") + name).constData()),
                  0);
        return QFile::encodeName(folder + QLatin1Char('/') + name);
    };
    // Each before the first entry that begins with its key.
    std::map<QString, std::function<void()>> changes = {
        {QStringLiteral("Unterordner/"),
         [&] { EXPECT_EQ(::symlink(QFile::encodeName(otherClient).constData(), moveAway("Unterordner")), 0); }},
        {QStringLiteral("Brief.txt"),
         [&] { EXPECT_EQ(::symlink(QFile::encodeName(outside).constData(), moveAway("Brief.txt")), 0); }},
        {QStringLiteral("Notiz.txt"),
         [&] {
             moveAway(QStringLiteral("Notiz.txt"));
             writeFile(folder + QStringLiteral("/Notiz.txt"), "fremd");
         }},
        // Once part of the folder is copied: what is copied of it goes too.
        {QStringLiteral("Teil/Tief/"),
         [&] {
             moveAway(QStringLiteral("Teil"));
             writeFile(folder + QStringLiteral("/Teil/Tief/nachher.txt"), "fremd");
         }},
    };
    ViewClientDocumentsTableViewController::beforeCopyingEntry = [&](const QString &entry) {
        const auto change = std::find_if(changes.begin(), changes.end(),
                                         [&](const auto &c) { return entry.startsWith(c.first); });
        if (change == changes.end())
            return;
        change->second();
        changes.erase(change);
    };
    const auto forget = qScopeGuard([] { ViewClientDocumentsTableViewController::beforeCopyingEntry = nullptr; });

    ScriptedFiles picker;
    picker.files = {QUrl::fromLocalFile(folder)};
    ClickedAlerts alerts(&boxes, {QStringLiteral("OK")}, QStringLiteral("client-documents-changed-left-out"));
    QTest::mouseClick(tab->btnDocumentAdd, Qt::LeftButton); // "Hinzufügen …"
    EXPECT_TRUE(changes.empty()) << "every change was made";
    ASSERT_EQ(alerts.seen.size(), 1);
    EXPECT_EQ(alerts.seen.first().title, QStringLiteral("Nicht alles aus „Akten“ wurde hinzugefügt"));
    const QString told = alerts.seen.first().text;
    for (const char *name : {"\nAkten/Unterordner", "\nAkten/Brief.txt", "\nAkten/Notiz.txt", "\nAkten/Teil"})
        EXPECT_TRUE(told.contains(QLatin1String(name))) << name << " in " << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("normal.txt"))) << told.toStdString();

    const QString added = folderOf(anna) + QStringLiteral("/Akten");
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Akten")});
    QStringList inside = QDir(added).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(inside, QStringList{QStringLiteral("normal.txt")});
    EXPECT_EQ(readAll(added + QStringLiteral("/normal.txt")), "normal");
}

// The older edition's import as the menu starts it, with Anna's folder
// shown here: a run that ends before it reads a backup ("Nein" to replacing
// the practice, or no file chosen) leaves the folder open, and a document
// added afterwards goes in.
TEST_F(DocumentsTabTest, AnImportThatEndsBeforeItReadsAFileLeavesTheFolderOpen)
{
    WinToMacConverter::chooseBackupFile = [] { return std::optional<QUrl>(); };
    const auto forget = qScopeGuard([] { WinToMacConverter::chooseBackupFile = nullptr; });
    ScriptedFiles picker;
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    const struct
    {
        const char *what;
        int answer;
        const char *added;
    } cases[] = {
        {"Nein", AlertResponse::SecondButton, "Neu.txt"},
        {"Ja, then no file", AlertResponse::FirstButton, "Danach.txt"},
    };
    QStringList added;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        boxes.alerts.clear();
        boxes.answer(c.answer);
        boxes.defaultButton = AlertResponse::SecondButton; // "Nein" to going on without a safety backup
        WinToMacConverter().StartImport();
        ASSERT_FALSE(boxes.alerts.isEmpty());
        EXPECT_EQ(boxes.alerts.first().informativeText, WinToMacConverter::replaceQuestion);
        EXPECT_TRUE(QFileInfo(folderOf(anna)).isDir()) << "the folder is open as before";

        boxes.alerts.clear();
        picker.files = {QUrl::fromLocalFile(file(QString::fromUtf8(c.added)))};
        QTest::mouseClick(tab->btnDocumentAdd, Qt::LeftButton); // "Hinzufügen …"
        EXPECT_TRUE(boxes.alerts.isEmpty()) << boxes.alerts.value(0).messageText.toStdString();
        added << QString::fromUtf8(c.added);
        added.sort();
        EXPECT_EQ(rows(), added);
        EXPECT_EQ(readAll(folderOf(anna) + QLatin1Char('/') + QString::fromUtf8(c.added)), "Inhalt");
    }
}

// The folder where documents open (in the runtime folder, as it is by
// default) on a small disk that is full, mounted for the test alone: "Ordner
// öffnen" says in the user's words that there is no room, on which folder's
// disk (not the image's, which a user would check first) and what to do.
// The image stays as it was, and nothing is left there or beside the image.
TEST_F(DocumentsTabTest, AFullDiskWhereDocumentsOpenIsToldInTheUsersWords)
{
    volumes = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Sorvalin/Volumes");
    ASSERT_TRUE(QDir().mkpath(volumes));
    ASSERT_TRUE(DmgStorageManager::setVolumesRoot(volumes));
    tab->AttachDocumentsFolder();
    ASSERT_TRUE(tab->documentsFolderAttached());
    writeFile(folderOf(anna) + QStringLiteral("/Befund.pdf"), QByteArray(300000, 'b'));
    globalSelectedClient().setValue(bert);
    ASSERT_FALSE(QFileInfo::exists(mount()));
    globalSelectedClient().setValue(anna);
    DmgStorageManager::setNotifier([](const QString &header, const QString &body) {
        QMetaObject::invokeMethod(qApp, [header, body] {
            UserNotification::NewNotify(header, body, UserNotification::categories::warn);
        });
    });
    const auto forget = qScopeGuard([] { DmgStorageManager::setNotifier(nullptr); });
    const QString image = save + QStringLiteral("/SV_Files.sparseimage");
    const QByteArray before = readAll(image);
    const auto entries = [](const QString &folder) {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    };
    const QStringList beside = entries(save);
    QStringList left;
    {
        const PrivateMount disk(volumes, PrivateMount::Disk::full, 16384);
        if (!disk.available())
            GTEST_SKIP() << disk.why().toStdString();
        // The open runs on a thread of the pool: one made from here on
        // sees this disk, and none of them outlives it.
        QThreadPool::globalInstance()->waitForDone();
        openAndWait();
        QThreadPool::globalInstance()->waitForDone();
        left = entries(volumes);
    }
    QApplication::processEvents();
    EXPECT_FALSE(tab->documentsFolderAttached());
    EXPECT_TRUE(shown().isEmpty());
    ASSERT_EQ(center.posted.size(), 1);
    EXPECT_EQ(center.posted[0].title, QStringLiteral("Fehler beim öffnen des Ordners"));
    EXPECT_EQ(center.posted[0].body,
              QStringLiteral("Auf dem Datenträger des Ordners „%1“ ist nicht genug Platz, um den Dokumentenordner zu "
                             "öffnen. In diesem Ordner legt Sorvalin Ihre Dokumente entschlüsselt ab, solange der "
                             "Dokumentenordner geöffnet ist. Bitte schaffen Sie dort Platz und versuchen Sie es dann "
                             "erneut. Das System leert diesen Ordner beim Abmelden: Wenn Sie dort nichts löschen "
                             "können, beenden Sie Sorvalin, melden Sie sich ab und wieder an. Ihre Dokumente im "
                             "verschlüsselten Image sind unverändert.")
                  .arg(volumes));
    EXPECT_EQ(readAll(image), before);
    EXPECT_EQ(entries(save), beside);
    // The lock the tool takes on the volume's name is all it keeps there.
    EXPECT_EQ(left, QStringList{QStringLiteral(".SV_Files.lock")});

    // With room again the folder opens with its document.
    openAndWait();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Befund.pdf")});
}

TEST(FolderSizeTest, PercentageFollowsBothSizesAndTheChangeOnlyReportsTheSlider)
{
    ViewClientChangeFolderSizeViewController sizes;
    EXPECT_EQ(sizes.currentSize(), 1000000000u);
    EXPECT_EQ(sizes.maxSize(), 0u);
    EXPECT_EQ(sizes.percentageSize(), 0.0f) << "no maximum: 0 whatever the size";
    QSignalSpy changed(&sizes, &ViewClientChangeFolderSizeViewController::percentageSizeChanged);
    sizes.setMaxSize(4000000000u);
    EXPECT_FLOAT_EQ(sizes.percentageSize(), 25.0f);
    sizes.setCurrentSize(3000000000u);
    EXPECT_FLOAT_EQ(sizes.percentageSize(), 75.0f);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(sizes.percentageLabel->text(), QStringLiteral("75,0 %"));

    sizes.sliderSize->setValue(42);
    testing::internal::CaptureStdout();
    sizes.ctnChange_Click();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "42\n");
    EXPECT_EQ(sizes.currentSize(), 3000000000u) << "nothing is resized";
}
