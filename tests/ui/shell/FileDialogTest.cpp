#include "shell/FileDialog.h"
#include "shell/FilePicker.h"

#include <gtest/gtest.h>

namespace {

class RecordingPicker : public FilePicker
{
public:
    QString title;
    bool directories = true;
    std::optional<QStringList> types;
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
    EXPECT_TRUE(FilePicker::isAllowed(QStringLiteral("SITZUNG.WAV"), picker.types));
    EXPECT_FALSE(FilePicker::isAllowed(QStringLiteral("video.mp4"), picker.types));
}

TEST_F(FileDialogTest, OpenFilePassesItsChoicesAndACancelGivesNothing)
{
    EXPECT_EQ(FileDialog::OpenFile(QStringLiteral("Backup auswählen"), true, std::nullopt), std::nullopt);
    EXPECT_EQ(picker.title, QStringLiteral("Backup auswählen"));
    EXPECT_TRUE(picker.directories);
    EXPECT_FALSE(picker.types);
    EXPECT_TRUE(FilePicker::isAllowed(QStringLiteral("alles.xyz"), std::nullopt));
}

}
