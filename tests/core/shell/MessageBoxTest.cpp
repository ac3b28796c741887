/*
 * Drives the static MessageBox functions and checks what they ask for and return. Each test builds
 * a RecordingMessageBox, queues with answer() the replies the boxes will get, makes its calls and
 * then reads the requests back from boxes.alerts. Replies are used up in the order they were
 * queued, one per box, so they must stand in the order of the calls that follow. The last test
 * calls from a worker thread, where the request is recorded only once the main thread handles its
 * events.
 */
#include "shell/RecordingMessageBox.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

TEST(MessageBox, PlainMessagesUseOk)
{
    RecordingMessageBox boxes;
    MessageBox::Show(QStringLiteral("Text"));
    MessageBox::Show(QStringLiteral("Text"), QStringLiteral("Kopf"));
    MessageBox::ShowScrollableText(QStringLiteral("lang"), QStringLiteral("Protokoll"));
    // ASSERT, since the indexes 0 to 2 below would read past the end of a shorter list.
    ASSERT_EQ(boxes.alerts.size(), 3);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Text"));
    EXPECT_EQ(boxes.alerts[1].messageText, QStringLiteral("Kopf"));
    EXPECT_EQ(boxes.alerts[1].informativeText, QStringLiteral("Text"));
    for (const AlertRequest &a : boxes.alerts)
        EXPECT_EQ(a.buttons, QStringList{QStringLiteral("Ok")});
    EXPECT_EQ(boxes.alerts[2].accessory, AlertRequest::Accessory::ScrollableText);
    EXPECT_EQ(boxes.alerts[2].accessoryText, QStringLiteral("lang"));
}

TEST(MessageBox, QuestionIsTrueOnlyForJa)
{
    RecordingMessageBox boxes;
    boxes.answer(AlertResponse::FirstButton);
    boxes.answer(AlertResponse::SecondButton);
    // A reply that is neither button constant must count as a no too: of the three questions only
    // the first is true.
    boxes.answer(0);
    EXPECT_TRUE(MessageBox::Question(QStringLiteral("?")));
    EXPECT_FALSE(MessageBox::Question(QStringLiteral("?"), QStringLiteral("Kopf")));
    EXPECT_FALSE(MessageBox::Question(QStringLiteral("?")));
    EXPECT_EQ(boxes.alerts[0].buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
}

TEST(MessageBox, InputGivesTheEmptyTextButNothingWhenCancelled)
{
    RecordingMessageBox boxes;
    boxes.answer(AlertResponse::FirstButton, QString());
    boxes.answer(AlertResponse::SecondButton, QStringLiteral("getippt"));
    boxes.answer(AlertResponse::FirstButton, QStringLiteral("geheim"));
    const std::optional<QString> empty = MessageBox::Input(QStringLiteral("E-Mail"), QStringLiteral("Adresse"));
    // An empty text is still a value; std::nullopt is kept for cancelling. The check must abort
    // here, as the next line dereferences the optional.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    // The second reply carries a typed text as well, which must be dropped because the second
    // button was chosen.
    EXPECT_FALSE(MessageBox::Input(QStringLiteral("E-Mail"), QStringLiteral("Adresse")));
    EXPECT_EQ(MessageBox::PasswordInput(QStringLiteral("Passwort"), QStringLiteral("Backup")), QStringLiteral("geheim"));
    EXPECT_EQ(boxes.alerts[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(boxes.alerts[0].accessory, AlertRequest::Accessory::TextInput);
    EXPECT_EQ(boxes.alerts[2].accessory, AlertRequest::Accessory::PasswordInput);
}

TEST(MessageBox, ChoiceAndActionRunAtMostOneAction)
{
    RecordingMessageBox boxes;
    int first = 0, second = 0;
    const auto choice = [&] {
        MessageBox::Choice(QStringLiteral("Wohin?"), QStringLiteral("Links"), [&] { ++first; },
                           QStringLiteral("Rechts"), [&] { ++second; });
    };
    boxes.answer(AlertResponse::FirstButton);
    choice();
    boxes.answer(AlertResponse::SecondButton);
    choice();
    boxes.answer(0);
    choice();
    // Three calls leave each counter at 1, so the reply 0 ran neither action.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    int opened = 0;
    boxes.answer(AlertResponse::FirstButton);
    MessageBox::ShowWithAction(QStringLiteral("Ihr Export wurde fertiggestellt!"), QStringLiteral("Export fertiggestellt"),
                               QStringLiteral("Öffnen"), [&] { ++opened; });
    boxes.answer(AlertResponse::SecondButton);
    MessageBox::ShowWithAction(QStringLiteral("t"), QStringLiteral("h"), QStringLiteral("Öffnen"), [&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(boxes.alerts.last().buttons, (QStringList{QStringLiteral("Öffnen"), QStringLiteral("Abbrechen")}));
}

TEST(MessageBox, ShowFromAnotherThreadIsQueuedToTheMainThread)
{
    RecordingMessageBox boxes;
    QThread *worker = QThread::create([] { MessageBox::Show(QStringLiteral("Hintergrund"), QStringLiteral("Kopf")); });
    worker->start();
    // The main thread handles no events while it waits here, so a Show that waited for its box
    // would hang the test.
    worker->wait();
    delete worker;
    EXPECT_TRUE(boxes.alerts.isEmpty()) << "the worker does not wait for the user";
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.alerts.size(), 1);
    EXPECT_EQ(boxes.alerts[0].messageText, QStringLiteral("Kopf"));
    EXPECT_EQ(boxes.alerts[0].informativeText, QStringLiteral("Hintergrund"));
}
