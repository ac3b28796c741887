/*
 * Checks the choosers of FileDialog on two levels. With a RecordingPicker installed no dialog
 * opens, and the tests compare what reaches the picker with what comes back. The other fixture
 * works on real Qt dialogs, whose calls block in a modal event loop, so a test arms whenOpen first
 * and calls FileDialog second. A timer then fires inside that loop, notes the starting folder in
 * startedIn and runs the test's steps on the dialog. Those steps must close the dialog, or the
 * blocked call never returns.
 */
#include "shell/FileDialog.h"
#include "shell/FilePicker.h"
#include "shell/GermanLocale.h"

#include "Screenshots.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Keeps the arguments of the latest pickFile call and returns a prepared answer, so a test sets
// `answer` before the call and reads the other fields after it.
class RecordingPicker : public FilePicker
{
public:
    QString title;
    // Starts as true, so a later false can only have come from a call.
    bool directories = true;
    std::optional<QStringList> types;
    // Left empty, it plays the user who cancels.
    std::optional<QUrl> answer;

    std::optional<QUrl> pickFile(const QString &t, bool canChooseDirectories,
                                 const std::optional<QStringList> &allowedFileTypes) override
    {
        title = t;
        directories = canChooseDirectories;
        types = allowedFileTypes;
        return answer;
    }
};

class FileDialogTest : public ::testing::Test
{
protected:
    RecordingPicker picker;
    void SetUp() override { FilePicker::install(&picker); }
    // The picker is a member of the fixture and dies with it, so the installed pointer is
    // withdrawn first.
    void TearDown() override { FilePicker::install(nullptr); }
};

TEST_F(FileDialogTest, AudioFilesOfferTheThirtyNineExtensionsInOrder)
{
    picker.answer = QUrl::fromLocalFile(QStringLiteral("/tmp/sitzung.flac"));
    EXPECT_EQ(FileDialog::OpenAudioFile(), picker.answer);
    EXPECT_EQ(picker.title, QStringLiteral("Audio Datei auswählen"));
    EXPECT_FALSE(picker.directories);
    ASSERT_TRUE(picker.types);
    EXPECT_EQ(picker.types->size(), 39);
    EXPECT_EQ(picker.types->first(), QStringLiteral("3gp"));
    EXPECT_EQ(picker.types->last(), QStringLiteral("8svx"));
    EXPECT_TRUE(FilePicker::isAllowed(QStringLiteral("sitzung.flac"), picker.types));
    // The capitals matter here: an extension has to be accepted whatever its case.
    EXPECT_TRUE(FilePicker::isAllowed(QStringLiteral("SITZUNG.WAV"), picker.types));
    EXPECT_FALSE(FilePicker::isAllowed(QStringLiteral("video.mp4"), picker.types));
}

TEST_F(FileDialogTest, OpenFilePassesItsChoicesAndACancelGivesNothing)
{
    // No answer was set, so the picker returns nullopt and OpenFile has to hand that on.
    EXPECT_EQ(FileDialog::OpenFile(QStringLiteral("Backup auswählen"), true, std::nullopt), std::nullopt);
    EXPECT_EQ(picker.title, QStringLiteral("Backup auswählen"));
    EXPECT_TRUE(picker.directories);
    EXPECT_FALSE(picker.types);
    // No list of types means no restriction, so even an invented extension passes.
    EXPECT_TRUE(FilePicker::isAllowed(QStringLiteral("alles.xyz"), std::nullopt));
}

}

namespace {

// The Qt dialogs themselves, answered from inside their event loop.
class QtFileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The working folder belongs to the whole process, so it is kept here for TearDown to put
        // back for later tests.
        previousWorkingFolder = QDir::currentPath();
        // Started from the source checkout, as scripts/run does.
        QDir::setCurrent(QStringLiteral(SORVALIN_SOURCE_DIR));
        // Creates both levels at once. This has to precede the writes, since opening a QFile does
        // not create missing folders.
        QDir(home.path()).mkpath(QStringLiteral("Befunde/Ordner"));
        write(QStringLiteral("Befunde/arztbrief.pdf"));
        write(QStringLiteral("Befunde/Ordner/bild.png"));
    }
    void TearDown() override { QDir::setCurrent(previousWorkingFolder); }

    // Creates or overwrites a one-byte file. A failed ASSERT leaves only this helper; the calling
    // test goes on with the failure recorded.
    void write(const QString &relative)
    {
        QFile f(home.path() + QLatin1Char('/') + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    QString inHome(const QString &relative) const { return QDir(home.path()).filePath(relative); }

    // Runs `act` on the next file dialog once it is open and notes where it started.
    void whenOpen(std::function<void(QFileDialog *)> act)
    {
        // The timer has to outlive this function, which returns before the dialog exists, so it is
        // on the heap and deletes itself once a dialog was found.
        auto *poll = new QTimer;
        poll->setInterval(5);
        // `act` is captured by value because the parameter is gone when the timer fires. What
        // `act` itself captures by reference stays valid as long as the test's blocked FileDialog
        // call runs.
        QObject::connect(poll, &QTimer::timeout, [this, poll, act] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Until a file dialog is the active modal widget the cast gives null, and the next
            // tick looks again.
            if (!dialog)
                return;
            // Stopped before `act` runs: `act` may process events itself, and a running timer
            // would then fire again and start it a second time.
            poll->stop();
            poll->deleteLater();
            // Read before `act`, which may move the dialog to another folder.
            startedIn = dialog->directory().absolutePath();
            act(dialog);
        });
        poll->start();
    }

    TempHome home;
    QString previousWorkingFolder;
    QString startedIn;
};

}

TEST_F(QtFileDialogTest, StartsInTheHomeThenInTheFolderLastChosenForThatPurpose)
{
    // The title is also the key for the remembered folder: calls with the same title share one,
    // calls with another title do not.
    const QString title = QStringLiteral("Dokument für Session auswählen");
    whenOpen([this](QFileDialog *d) {
        d->selectFile(inHome(QStringLiteral("Befunde/arztbrief.pdf")));
        // QFileDialog::accept is protected while QDialog::accept is public. The cast makes the
        // call possible, and being virtual it still runs the file dialog's own version.
        static_cast<QDialog *>(d)->accept();
    });
    EXPECT_EQ(FileDialog::OpenFile(title, false, std::nullopt),
              QUrl::fromLocalFile(inHome(QStringLiteral("Befunde/arztbrief.pdf"))));
    EXPECT_EQ(startedIn, QDir(home.path()).absolutePath()) << "not the working folder";

    whenOpen([](QFileDialog *d) { d->reject(); });
    EXPECT_EQ(FileDialog::OpenFile(title, false, std::nullopt), std::nullopt);
    // What was remembered is the folder holding the chosen file, and the cancelled dialog still
    // opened there.
    EXPECT_EQ(startedIn, inHome(QStringLiteral("Befunde")));

    // Another purpose starts at home; a folder chosen for it is remembered itself.
    whenOpen([this](QFileDialog *d) {
        d->setDirectory(inHome(QStringLiteral("Befunde/Ordner")));
        static_cast<QDialog *>(d)->accept();
    });
    EXPECT_EQ(FileDialog::OpenFolder(QStringLiteral("Ordner für Export auswählen"), QStringLiteral("Hier exportieren!")),
              QUrl::fromLocalFile(inHome(QStringLiteral("Befunde/Ordner"))));
    EXPECT_EQ(startedIn, QDir(home.path()).absolutePath());
    whenOpen([](QFileDialog *d) { d->reject(); });
    FileDialog::OpenFolder(QStringLiteral("Ordner für Export auswählen"), QStringLiteral("Hier exportieren!"));
    EXPECT_EQ(startedIn, inHome(QStringLiteral("Befunde/Ordner")));

    // A remembered folder that is gone gives the home again.
    QDir(inHome(QStringLiteral("Befunde"))).removeRecursively();
    whenOpen([](QFileDialog *d) { d->reject(); });
    FileDialog::OpenFile(title, false, std::nullopt);
    EXPECT_EQ(startedIn, QDir(home.path()).absolutePath());
}

TEST_F(QtFileDialogTest, TheDocumentsPanelTakesFilesAndFoldersTogether)
{
    whenOpen([this](QFileDialog *d) {
        d->setDirectory(inHome(QStringLiteral("Befunde")));
        // Qt's own dialog gives its widgets fixed object names, which these lookups depend on. A
        // native platform dialog would have no such children.
        auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
        auto *files = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
        if (!files) {
            ADD_FAILURE() << "no list of files in the dialog";
            d->reject();
            return;
        }
        // Select without Clear adds to the selection, so the second entry joins the first instead
        // of replacing it.
        for (const QString &name : {QStringLiteral("arztbrief.pdf"), QStringLiteral("Ordner")})
            list->selectionModel()->select(files->index(inHome(QStringLiteral("Befunde/") + name)),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // QFileSystemModel reads folders in the background. Two rows, the file and the folder,
        // mean that Befunde is completely listed.
        waitUntil([files] { return files->rowCount(files->index(files->rootPath())) == 2; });
        saveScreenshot(d, QStringLiteral("file-dialog-files-and-folders"));
        static_cast<QDialog *>(d)->accept();
    });
    QList<QUrl> chosen = FileDialog::OpenFiles(QStringLiteral("Datei[en] auswählen"));
    // Sorting makes the comparison independent of the order of selection. Ordner comes first
    // because a capital O sorts before a small a.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (QList<QUrl>{QUrl::fromLocalFile(inHome(QStringLiteral("Befunde/Ordner"))),
                                   QUrl::fromLocalFile(inHome(QStringLiteral("Befunde/arztbrief.pdf")))}));
    EXPECT_EQ(startedIn, QDir(home.path()).absolutePath());

    // Cancelled: nothing.
    whenOpen([](QFileDialog *d) { d->reject(); });
    EXPECT_TRUE(FileDialog::OpenFiles(QStringLiteral("Datei[en] auswählen")).isEmpty());
    // For files the folder that held the chosen entries is remembered, even though one of them was
    // a folder itself.
    EXPECT_EQ(startedIn, inHome(QStringLiteral("Befunde")));
}

namespace {

// Types into "Dateiname" as the keyboard does, with the focus there, so Qt's
// completer follows the typing as it does for the user; then Return.
void typeNameAndReturn(QFileDialog *d, const QString &text)
{
    auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name) {
        ADD_FAILURE() << "no name field in the dialog";
        return;
    }
    // Keyboard focus takes effect only in the active window, so the dialog is made active before
    // the field gets the focus.
    QApplication::setActiveWindow(d);
    name->setFocus();
    QTest::keyClicks(name, text);
    QTest::keyClick(name, Qt::Key_Return);
}

}

// A folder's path typed into the documents panel and Return opens that
// folder, as the platform's dialog and Qt's own do; nothing is chosen, so
// nothing (above all no home folder with every client's files) is copied.
// A typed file's name is chosen as typed.
TEST_F(QtFileDialogTest, ATypedFolderOpensInTheDocumentsPanelAndATypedFileIsChosen)
{
    const QString title = QStringLiteral("Datei[en] auswählen");
    const QString befunde = inHome(QStringLiteral("Befunde"));
    const QString ordner = inHome(QStringLiteral("Befunde/Ordner"));
    // Hides the fixture's member of the same name, hence `this->home`.
    const QString home = QDir(this->home.path()).absolutePath();
    // Each row pairs the text typed with the folder that must then be shown. The relative rows
    // also need a cancelled dialog to leave the remembered folder alone: after "Befunde" was
    // opened and rejected, "Befunde/" has to be resolved from the home again, not from inside
    // Befunde.
    const struct
    {
        QString typed;
        QString opened;
    } folders[] = {
        {QStringLiteral("Befunde"), befunde},
        {QStringLiteral("Befunde/"), befunde},
        {QStringLiteral("Befunde/Ordner"), ordner},
        {ordner, ordner},
        {ordner + QLatin1Char('/'), ordner},
        {home, home},
        {home + QLatin1Char('/'), home},
    };
    for (const auto &c : folders) {
        SCOPED_TRACE(c.typed.toStdString());
        bool stillOpen = false;
        QString shown;
        whenOpen([&](QFileDialog *d) {
            typeNameAndReturn(d, c.typed);
            // Accepting would have hidden the dialog, so being visible after Return shows that the
            // folder was opened and not chosen.
            stillOpen = d->isVisible();
            shown = d->directory().absolutePath();
            // True for one row only, the absolute path without a slash at its end, so one picture
            // is saved.
            if (c.opened == ordner && c.typed == ordner)
                saveScreenshot(d, QStringLiteral("file-dialog-typed-folder-opened"));
            d->reject();
        });
        // The reject alone would give an empty list too, so the two checks after this one carry
        // the proof that Return opened the folder.
        EXPECT_EQ(FileDialog::OpenFiles(title), QList<QUrl>()) << "nothing chosen";
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(shown.toStdString(), c.opened.toStdString());
    }

    for (const QString &typed : {QStringLiteral("Befunde/arztbrief.pdf"), inHome(QStringLiteral("Befunde/arztbrief.pdf"))}) {
        SCOPED_TRACE(typed.toStdString());
        whenOpen([&](QFileDialog *d) {
            // The relative name has to be resolved from the home. The first pass leaves Befunde
            // remembered, so the second would otherwise start there.
            d->setDirectory(home);
            // Return on a file's name accepts the dialog, so no accept follows.
            typeNameAndReturn(d, typed);
        });
        EXPECT_EQ(FileDialog::OpenFiles(title),
                  QList<QUrl>{QUrl::fromLocalFile(inHome(QStringLiteral("Befunde/arztbrief.pdf")))});
    }
}

// A name typed, then an entry picked in the list with the mouse, in either
// of its views: what the user picked is chosen, a folder too, and not what
// the typing selected.
TEST_F(QtFileDialogTest, WhatIsPickedInTheListAfterTypingIsChosen)
{
    for (const QFileDialog::ViewMode mode : {QFileDialog::List, QFileDialog::Detail}) {
        SCOPED_TRACE(mode == QFileDialog::List ? "list" : "details");
        whenOpen([this, mode](QFileDialog *d) {
            d->setViewMode(mode);
            d->setDirectory(inHome(QStringLiteral("Befunde")));
            auto *view = d->findChild<QAbstractItemView *>(mode == QFileDialog::List ? QStringLiteral("listView")
                                                                                    : QStringLiteral("treeView"));
            auto *files = view ? qobject_cast<QFileSystemModel *>(view->model()) : nullptr;
            auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!view || !files || !name || !buttons) {
                ADD_FAILURE() << "no view, name field or buttons in the dialog";
                // Ends the modal loop; without it OpenFiles would wait forever after the failure.
                d->reject();
                return;
            }
            // The click below needs the entry's position, which exists only once the folder has
            // been read.
            waitUntil([files] { return files->rowCount(files->index(files->rootPath())) == 2; });
            QApplication::setActiveWindow(d);
            name->setFocus();
            // The full name typed here makes the file the competing choice that the click on
            // Ordner has to replace.
            QTest::keyClicks(name, QStringLiteral("arztbrief.pdf"));
            const QRect ordner = view->visualRect(files->index(inHome(QStringLiteral("Befunde/Ordner"))));
            // visualRect gives viewport coordinates, so the click goes to the viewport and not to
            // the view around it.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ordner.center());
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        });
        EXPECT_EQ(FileDialog::OpenFiles(QStringLiteral("Datei[en] auswählen")),
                  QList<QUrl>{QUrl::fromLocalFile(inHome(QStringLiteral("Befunde/Ordner")))});
    }
}

// The home folder's path typed only to go there, Return, then entries
// picked in it with Ctrl (or one plain click): the dialog returns exactly
// what its list shows selected, never the typed folder, which the typing
// had selected before the folder became the one shown (with the home
// folder: the program's own data and every other client's exports).
TEST_F(QtFileDialogTest, AfterATypedFolderOpensOnlyWhatIsPickedInItIsChosen)
{
    write(QStringLiteral("brief.txt"));
    const QString title = QStringLiteral("Datei[en] auswählen");
    const QString home = QDir(this->home.path()).absolutePath();
    // Ctrl adds an entry to whatever is selected already, so a leftover selection of the typed
    // folder would survive those clicks; a plain click replaces the selection.
    const struct
    {
        QStringList picked;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {{QStringLiteral("brief.txt")}, Qt::ControlModifier},
        {{QStringLiteral("brief.txt"), QStringLiteral("Befunde")}, Qt::ControlModifier},
        {{QStringLiteral("brief.txt")}, Qt::NoModifier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picked.join(QLatin1Char(',')).toStdString() + (c.modifiers ? " with Ctrl" : " plain"));
        // Opened where the user was last, elsewhere than the typed folder.
        FileDialog::rememberFolder(title, inHome(QStringLiteral("Befunde")));
        QStringList shownSelected;
        QString shown;
        whenOpen([&](QFileDialog *d) {
            typeNameAndReturn(d, home);
            shown = d->directory().absolutePath();
            auto *list = d->findChild<QListView *>(QStringLiteral("listView"));
            auto *files = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
            auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            if (!files || !buttons) {
                ADD_FAILURE() << "no list or buttons in the dialog";
                d->reject();
                return;
            }
            waitUntil([&] { return files->index(home + QStringLiteral("/brief.txt")).isValid(); });
            for (const QString &name : c.picked) {
                const QModelIndex entry = files->index(home + QLatin1Char('/') + name);
                const QPoint at = list->visualRect(entry).center();
                // The first click may only close the completer's list; the
                // user clicks again then.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, c.modifiers, at);
                // Clicks again only if the entry is still unselected: a second Ctrl click on a
                // selected entry would take it out again.
                if (!list->selectionModel()->isSelected(entry))
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, c.modifiers, at);
            }
            // Counts only rows directly in the folder shown. The entry of the typed folder itself
            // has another parent and would not be visible in the list.
            for (const QModelIndex &row : list->selectionModel()->selectedRows())
                if (row.parent() == list->rootIndex())
                    shownSelected << row.data().toString();
            if (c.picked.size() == 2)
                saveScreenshot(d, QStringLiteral("file-dialog-picked-after-typed-folder"));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        });
        QStringList chosen;
        for (const QUrl &url : FileDialog::OpenFiles(title))
            chosen << url.toLocalFile();
        EXPECT_EQ(startedIn, inHome(QStringLiteral("Befunde")));
        EXPECT_EQ(shown, home);
        QStringList picked = c.picked;
        QStringList expected;
        for (const QString &name : c.picked)
            expected << home + QLatin1Char('/') + name;
        // Neither the order of clicks nor that of the result matters, so all four lists are
        // sorted: "brief.txt", "Befunde" becomes "Befunde", "brief.txt".
        for (QStringList *names : {&picked, &chosen, &expected, &shownSelected})
            names->sort();
        EXPECT_EQ(shownSelected, picked) << "the list shows what was picked";
        EXPECT_EQ(chosen, expected);
    }
}

// The file dialog under LANG=C: its dates are German, as are Qt's own texts.
// The locale is taken when the program starts, so the dialog is looked at in
// a fresh start of this test program with that environment.
TEST_F(QtFileDialogTest, DatesAndTextsAreGermanWhateverLangSays)
{
    // The variable marks the inner run. The outer run starts the program, judges its result and
    // returns; without the mark each run would start another.
    if (!qEnvironmentVariableIsSet("SORVALIN_LANG_C_RUN")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables take precedence over LANG, so any one left set could hide its effect.
        for (const char *name : {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.insert(QStringLiteral("SORVALIN_LANG_C_RUN"), QStringLiteral("1"));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The filter repeats this test's full name and has to change with it.
        run.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=QtFileDialogTest.DatesAndTextsAreGermanWhateverLangSays")});
        ASSERT_TRUE(run.waitForFinished(-1));
        const QString output = QString::fromLocal8Bit(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        // A filter that matches nothing can also end with exit code 0, so the output has to
        // confirm that one test ran.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    GermanLocale::installQtTranslations();
    write(QStringLiteral("Befunde/arztbrief.pdf"));
    // Day 15 cannot be a month, so a date with day and month swapped would not match.
    const QDateTime modified(QDate(2025, 12, 15), QTime(10, 30));
    {
        QFile f(inHome(QStringLiteral("Befunde/arztbrief.pdf")));
        // ReadWrite keeps the content, and setFileTime needs an open file. The enclosing block
        // closes it before the dialog reads the date.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QString title = QStringLiteral("Dokument für Session auswählen");
    FileDialog::rememberFolder(title, inHome(QStringLiteral("Befunde")));
    QString date, header, fileNameLabel;
    whenOpen([&](QFileDialog *d) {
        auto *files = d->findChild<QFileSystemModel *>();
        const QString path = inHome(QStringLiteral("Befunde/arztbrief.pdf"));
        // On a timeout the strings stay empty and the dialog is still rejected below, so the test
        // fails at its expectations instead of hanging.
        if (files && waitUntil([&] { return files->index(path).isValid(); })) {
            // Column 3 of QFileSystemModel is the modification date; its header is read from the
            // same column.
            date = files->index(path).siblingAtColumn(3).data().toString();
            header = files->headerData(3, Qt::Horizontal).toString();
        }
        if (auto *label = d->findChild<QLabel *>(QStringLiteral("fileNameLabel")))
            fileNameLabel = label->text();
        saveScreenshot(d, QStringLiteral("file-dialog-lang-c"));
        d->reject();
    });
    FileDialog::OpenFile(title, false, std::nullopt);
    EXPECT_EQ(date, QLocale(QLocale::German, QLocale::Germany).toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(header, QStringLiteral("Änderungsdatum"));
    // The ampersand marks the shortcut letter and is part of what text() returns.
    EXPECT_EQ(fileNameLabel, QStringLiteral("Datei&name:"));
}
