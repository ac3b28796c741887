// The entry names an unpacking accepts, for our own archives and for those
// written by Windows tools.

#include "backup/ZipEntryPolicy.h"

#include <gtest/gtest.h>

namespace {

using ZipEntryPolicy::Separators;

// entryPath returns an empty result for a refused name, otherwise the cleaned path and whether it
// names a folder. Names are refused and not repaired: "./x" and "a//b" are turned down, although
// both could be normalised.
TEST(ZipEntryPolicyTest, NamesThatCouldLeaveTheTargetAreRefused)
{
    struct Case
    {
        const char *name;
        Separators separators;
        const char *path; // nullptr: refused
        // Compared only for accepted names. A trailing separator makes it true and is dropped from
        // the path.
        bool folder;
    };
    // "Clients\\SV_1\\ClientData.data" appears with both settings: it is split into parts where
    // backslashes are allowed and refused where they are not. "c:x" shows that a drive letter is
    // refused even with no separator after it.
    const Case cases[] = {
        {"SV_CoreData/Sorvalin.sqlite", Separators::Slash, "SV_CoreData/Sorvalin.sqlite", false},
        {"SessionTemplate/", Separators::Slash, "SessionTemplate", true},
        {"Clients\\SV_1\\ClientData.data", Separators::SlashOrBackslash, "Clients/SV_1/ClientData.data", false},
        {"Clients\\SV_1\\", Separators::SlashOrBackslash, "Clients/SV_1", true},
        {"Clients\\SV_1\\ClientData.data", Separators::Slash, nullptr, false},
        {"../x", Separators::Slash, nullptr, false},
        {"a/../../x", Separators::Slash, nullptr, false},
        {"..\\x", Separators::SlashOrBackslash, nullptr, false},
        {"/abs", Separators::Slash, nullptr, false},
        {"\\abs", Separators::SlashOrBackslash, nullptr, false},
        {"C:\\x", Separators::SlashOrBackslash, nullptr, false},
        {"c:x", Separators::Slash, nullptr, false},
        {"D:/Daten/x", Separators::Slash, nullptr, false},
        {"./x", Separators::Slash, nullptr, false},
        {"a//b", Separators::Slash, nullptr, false},
        {"", Separators::Slash, nullptr, false},
        {"/", Separators::Slash, nullptr, false},
        // A colon later in a name is a plain character here.
        {"Protokoll 10:30.rtf", Separators::Slash, "Protokoll 10:30.rtf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = ZipEntryPolicy::entryPath(QString::fromUtf8(c.name), c.separators);
        if (!c.path) {
            EXPECT_FALSE(path);
            // A refused name has no path or folder flag to compare.
            continue;
        }
        ASSERT_TRUE(path);
        EXPECT_EQ(path->path, QString::fromUtf8(c.path));
        EXPECT_EQ(path->isFolder, c.folder);
    }
    // Kept out of the table because a const char * ends at the first null, so the name would
    // arrive there as plain "a".
    EXPECT_FALSE(ZipEntryPolicy::entryPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b"), Separators::Slash));
}

}
