// One folder level read into plain entries, and its three orders.

#include "clients/Directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The parent folder must already exist, as opening a QFile creates no folders. A failed ASSERT
// here leaves only this helper: the failure is recorded, but the calling test runs on.
void write(const QString &path, int bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes may stay buffered until f closes at the end of the helper, so a listing made after
    // the call sees the full size.
    f.write(QByteArray(bytes, 'x'));
}

QStringList names(const QList<Metadata> &entries)
{
    QStringList out;
    for (const Metadata &m : entries)
        out << m.name;
    return out;
}

// Without a date the entry gets distantPast, the value that stands for "no date" in the sorting
// test. Nothing has to exist under /x/, since the entries are only sorted.
Metadata entry(const QString &name, qint64 size, const QDateTime &date = Metadata::distantPast())
{
    Metadata m;
    m.name = name;
    m.size = size;
    m.date = date;
    m.url = QUrl::fromLocalFile(QStringLiteral("/x/") + name);
    return m;
}

// A listing made by hand, in the order the folder gave its entries.
Directory listing(const QList<Metadata> &files)
{
    // Braces are needed: with round ones this line would declare a function taking a function, not
    // an object.
    Directory d{QUrl()};
    d.files = files;
    return d;
}

}

TEST(DirectoryTest, ListsOneLevelWithoutHiddenEntries)
{
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("Befund.pdf")), 2048);
    write(dir.filePath(QStringLiteral(".versteckt")), 10);
    // One call makes both levels, so Berichte holds a subfolder and, after the next line, a file.
    // Neither may show up in the listing.
    QDir(dir.path()).mkpath(QStringLiteral("Berichte/2024"));
    write(dir.filePath(QStringLiteral("Berichte/Bericht.pdf")), 100);

    const Directory d(QUrl::fromLocalFile(dir.path()));
    // This has to stop the test on failure, because the lines below index entries 0 and 1.
    ASSERT_EQ(d.files.size(), 2);
    // Sorted so that the indexes don't depend on the file system's order: "Bef" comes before
    // "Ber".
    const QList<Metadata> sorted = d.sortedFiles(Directory::FileOrder::Name, true);
    EXPECT_EQ(sorted[0].debugDescription(), QStringLiteral("Befund.pdf Folder: false Size: 2048"));
    // A folder is one entry of size 0 (not its block size).
    EXPECT_EQ(sorted[1].debugDescription(), QStringLiteral("Berichte Folder: true Size: 0"));
    // A trailing slash on the folder's URL would make the two unequal.
    EXPECT_EQ(sorted[1].url, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Berichte"))));
    EXPECT_TRUE(sorted[0].date.isValid());
    EXPECT_GT(sorted[0].date, Metadata::distantPast());
}

TEST(DirectoryTest, EmptyHiddenOnlyOrMissingFoldersListNothing)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("leer"));
    QDir(dir.path()).mkdir(QStringLiteral("nurversteckt"));
    write(dir.filePath(QStringLiteral("nurversteckt/.a")), 1);
    // "fehlt" is never created and covers the missing folder.
    for (const QString &sub : {QStringLiteral("leer"), QStringLiteral("nurversteckt"), QStringLiteral("fehlt")})
        EXPECT_TRUE(Directory(QUrl::fromLocalFile(dir.filePath(sub))).files.isEmpty()) << sub.toStdString();
    EXPECT_TRUE(Directory(QUrl()).files.isEmpty());
}

TEST(DirectoryTest, SortsStablyByEachKey)
{
    const QDateTime day(QDate(2024, 3, 1), QTime(9, 0));
    const Directory d = listing({entry(QStringLiteral("antrag.pdf"), 5, day), entry(QStringLiteral("b"), 5, day),
                                 entry(QStringLiteral("Zeugnis.pdf"), 1), entry(QStringLiteral("c"), 9,
                                                                                 day.addDays(1))});
    using O = Directory::FileOrder;
    // Capitals sort first, as Z (U+005A) is below a (U+0061).
    EXPECT_EQ(names(d.sortedFiles(O::Name, true)),
              (QStringList{"Zeugnis.pdf", "antrag.pdf", "b", "c"}));
    // Equal keys keep the folder's order in both directions.
    EXPECT_EQ(names(d.sortedFiles(O::Size, true)), (QStringList{"Zeugnis.pdf", "antrag.pdf", "b", "c"}));
    // Sizes run 9, 5, 5, 1. Reversing the ascending result would put b before antrag.pdf.
    EXPECT_EQ(names(d.sortedFiles(O::Size, false)), (QStringList{"c", "antrag.pdf", "b", "Zeugnis.pdf"}));
    // No date: first ascending, last descending.
    EXPECT_EQ(names(d.sortedFiles(O::Date, true)), (QStringList{"Zeugnis.pdf", "antrag.pdf", "b", "c"}));
    EXPECT_EQ(names(d.sortedFiles(O::Date, false)), (QStringList{"c", "antrag.pdf", "b", "Zeugnis.pdf"}));
    // Sorting hands back a new list and leaves the folder's order in files.
    EXPECT_EQ(names(d.files), (QStringList{"antrag.pdf", "b", "Zeugnis.pdf", "c"}));
}

TEST(DirectoryTest, NamesCompareAfterCanonicalNormalisation)
{
    // "Ä" decomposed and precomposed are one name: the folder's order stays.
    const Directory d = listing({entry(QStringLiteral("A\u0308rztin"), 0), entry(QStringLiteral("\u00C4rztin2"), 0),
                                 entry(QStringLiteral("B"), 0)});
    // Composed, both names start with U+00C4 and follow B (U+0042). Compared raw, the decomposed
    // one starts with A (U+0041) and would come first.
    EXPECT_EQ(names(d.sortedFiles(Directory::FileOrder::Name, true)),
              (QStringList{"B", "A\u0308rztin", "\u00C4rztin2"}));
}

TEST(DirectoryTest, OnlyTheThreeRawTextsNameAnOrder)
{
    EXPECT_EQ(Directory::fileOrder(QStringLiteral("Name")), Directory::FileOrder::Name);
    EXPECT_EQ(Directory::fileOrder(QStringLiteral("Date")), Directory::FileOrder::Date);
    EXPECT_EQ(Directory::fileOrder(QStringLiteral("Size")), Directory::FileOrder::Size);
    // "name" and "SIZE" differ from accepted texts only in case, so the match is exact.
    for (const char *text : {"name", "", "Datum", "SIZE"})
        EXPECT_FALSE(Directory::fileOrder(QString::fromLatin1(text))) << text;
}
