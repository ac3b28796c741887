#include "shell/AppState.h"
#include "shell/LogManager.h"

#include <gtest/gtest.h>

class LogManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LogManager::clearForTests();
        AppState::resetForTests();
    }
    void TearDown() override { LogManager::setUploader({}); }
};

TEST_F(LogManagerTest, EntryHasExactLineThenCallStack)
{
    LogError("/src/Classes/Paths.cpp", 42, "GetTempPath()", QStringLiteral("Folder missing %s %n"));
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.startsWith(QStringLiteral("\nERROR at/src/Classes/Paths.cpp:42 : GetTempPath() -> Folder missing %s %n\nCallstack:[\"")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("\"]")));
}

TEST_F(LogManagerTest, FormsOfTheLine)
{
    LogError("f", 1, "g", ErrorDescription{QStringLiteral("x data: {a b c}) y")});
    LogFailure("f", 2, "g", ErrorDescription{QStringLiteral("plain")});
    LogError("f", 3, "g", ErrorDescription{QStringLiteral("e")}, QStringLiteral("m"));
    const QString log = LogManager::errorLog();
    EXPECT_TRUE(log.contains(QStringLiteral("\nERROR atf:1 : g -> x REMOVED y\nCallstack:")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nERROR atf:2 : g -> plain)\nCallstack:")));
    EXPECT_TRUE(log.contains(QStringLiteral("\nERROR atf:3 : g -> [msg:]m\n\n[error:]\ne\nCallstack:")));
}

TEST_F(LogManagerTest, ScrubbingTable)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"x data: {a b c}) y", "x REMOVED y"},
        {"(data: {12 bytes})", "(REMOVED"},
        {"data:{a})", "data:{a})"},
        {"data: {})", "data: {})"},
        {"data: {1}) and data:\n{2\n3})", "REMOVED and REMOVED"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogManager::scrubErrorText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(LogManagerTest, UploadDecision)
{
    EXPECT_FALSE(LogManager::uploadText(std::nullopt, QStringLiteral("7")));
    LogError("f", 1, "g", QStringLiteral("m"));
    EXPECT_FALSE(LogManager::uploadText(QStringLiteral("svsupport"), QStringLiteral("7")));
    EXPECT_TRUE(LogManager::uploadText(QStringLiteral("SVSupport"), std::nullopt)->startsWith(QStringLiteral("\nERROR at")));
    EXPECT_TRUE(LogManager::uploadText(std::nullopt, QStringLiteral("7"))->startsWith(QStringLiteral("Version: 7\n\n\nERROR at")));

    QString sent;
    LogManager::setUploader([&](const QString &text, bool fatal, std::function<void()> done) {
        sent = text;
        EXPECT_FALSE(fatal);
        done();
    });
    bool completed = false;
    EXPECT_TRUE(UploadErrorLog([&] { completed = true; }));
    EXPECT_TRUE(completed);
    EXPECT_TRUE(sent.contains(QStringLiteral("ERROR atf:1 : g -> m")));
    EXPECT_EQ(LogManager::errorLog().isEmpty(), false) << "the log is not cleared after an upload";
}

#include <QFile>

TEST(Resources, CompiledIn)
{
    QFile f(QStringLiteral(":/texts/productname.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed(), QByteArray("Sorvalin"));
}
