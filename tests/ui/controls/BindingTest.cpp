/*
 * Runs real line edits and check boxes through Bindings against a freshly created Client and its
 * Person, and checks the traffic in both directions. A keystroke or click has to reach the record,
 * a change in the record has to reach the widget, and neither may bounce back. The formatted field
 * adds a third state, a text that cannot be read, which FieldRefusal keeps on the widget while the
 * record holds its old value. In each test the record gets its start value first, then the binding
 * is made, then the field is shown and used.
 */
#include "ModelFixture.h"

#include "controls/Binding.h"
#include "controls/FieldRefusal.h"
#include "model/Client.h"
#include "model/Person.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

class BindingTest : public ModelFixture
{
protected:
    // The base set-up comes first, then the login, and only then is the client created. Person is
    // taken from that client, so both pointers are null until this has run.
    void SetUp() override
    {
        ModelFixture::SetUp();
        login();
        client = Client::create();
        person = client->person();
    }
    Client *client = nullptr;
    Person *person = nullptr;
};

}

TEST_F(BindingTest, TextFieldAndRecordStayInStepWithoutEcho)
{
    person->setCodeName(QStringLiteral("AnBe"));
    QLineEdit field;
    // Declared after the field, so it is destroyed before it and is never left holding a widget
    // that is gone.
    Bindings bindings(nullptr);
    bindings.text(&field, person, &Person::codeName, &Person::setCodeName, {QStringLiteral("codeName")});
    field.show();
    EXPECT_EQ(field.text(), QStringLiteral("AnBe"));

    // Typing in the middle writes at once and the caret stays where it is.
    field.setCursorPosition(2);
    // The spy starts after the binding has put AnBe into the field, so it counts the keystroke
    // alone: AnBe becomes AnxBe and the caret goes from 2 to 3.
    QSignalSpy sets(&field, &QLineEdit::textChanged);
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_EQ(person->codeName(), QStringLiteral("AnxBe"));
    EXPECT_EQ(field.cursorPosition(), 3);
    EXPECT_EQ(sets.size(), 1) << "the record's echo is not set into the field";

    // A change made elsewhere shows, and showing it writes nothing back.
    int writes = 0;
    // The comparison adds 1 for codeName and 0 for other keys. The setter call below accounts for
    // one, so a second would come from the field writing back.
    QObject::connect(person->notifier(), &store::ObjectNotifier::changed, &field,
                     [&](const QString &key) { writes += key == QLatin1String("codeName"); });
    person->setCodeName(QStringLiteral("KoBe"));
    EXPECT_EQ(field.text(), QStringLiteral("KoBe"));
    EXPECT_EQ(writes, 1);

    bindings.clear();
    person->setCodeName(QStringLiteral("ZZ"));
    EXPECT_EQ(field.text(), QStringLiteral("KoBe")) << "cleared bindings leave the widget alone";
}

TEST_F(BindingTest, FormattedFieldsAndCheckBoxes)
{
    client->setUseUnitsAsDuration(false);
    client->setCostPerHour(80);
    QLineEdit cost;
    QCheckBox units;
    Bindings bindings(nullptr);
    // The getter turns a missing rate into 0, so the formatter has a number to show in that case
    // too.
    bindings.formatted(
        &cost, client, Formatters::currency(), [](const Client *c) { return c->prop_costPerHour().value_or(0); },
        [](Client *c, double v) { c->setProp_costPerHour(v); }, {QStringLiteral("prop_costPerHour")});
    bindings.checked(&units, client, &Client::useUnitsAsDuration, &Client::setUseUnitsAsDuration,
                     {QStringLiteral("useUnitsAsDuration")});
    cost.show();
    EXPECT_EQ(cost.text(), QStringLiteral("80,00 €"));

    cost.clear();
    // The text is read with a decimal comma, and it is not reformatted under the caret: 92,5 stays
    // as typed although 92.5 is already stored.
    QTest::keyClicks(&cost, QStringLiteral("92,5"));
    EXPECT_DOUBLE_EQ(client->costPerHour(), 92.5) << "a readable text is stored while typing";
    EXPECT_EQ(cost.text(), QStringLiteral("92,5"));
    // Emitting the signal by hand takes the place of Return or a change of focus, so the test
    // needs no active window.
    Q_EMIT cost.editingFinished();
    EXPECT_EQ(cost.text(), QStringLiteral("92,50 €")) << "leaving the field shows the stored value formatted";
    cost.setText(QStringLiteral("neunzig"));
    Q_EMIT cost.editingFinished();
    EXPECT_EQ(cost.text(), QStringLiteral("neunzig")) << "an unreadable text stays to be mended";
    EXPECT_DOUBLE_EQ(client->costPerHour(), 92.5) << "the record keeps its value";
    client->setCostPerHour(95);
    EXPECT_EQ(cost.text(), QStringLiteral("95,00 €")) << "the record's value shown anew takes its place";

    units.click();
    EXPECT_TRUE(client->useUnitsAsDuration());
    client->setUseUnitsAsDuration(false);
    EXPECT_FALSE(units.isChecked());

    // A closed store takes the record: the widgets keep their state.
    CoreDataManager::resetForTests();
    // The box was unchecked just before, so this click has to leave it checked. After the reset
    // only the widgets are looked at, not the client.
    units.click();
    cost.setText(QStringLiteral("10"));
    Q_EMIT cost.editingFinished();
    EXPECT_TRUE(units.isChecked());
}

TEST_F(BindingTest, ARefusedTextTypedAgainIsRefusedAgain)
{
    client->setCostPerHour(80);
    QLineEdit cost;
    Bindings bindings(nullptr);
    bindings.formatted(
        &cost, client, Formatters::currency(), [](const Client *c) { return c->prop_costPerHour().value_or(0); },
        [](Client *c, double v) { c->setProp_costPerHour(v); }, {QStringLiteral("prop_costPerHour")});
    cost.show();
    cost.clear();
    // Neither the emptied field nor a part of the word is stored on the way, which is why the
    // record still holds 80 at the end.
    QTest::keyClicks(&cost, QStringLiteral("neunzig"));
    Q_EMIT cost.editingFinished();
    ASSERT_TRUE(FieldRefusal::refusal(&cost));

    // Taken back and typed again, as a save reads it: the same text holds
    // the save as before, the record keeping its value.
    QTest::keyClick(&cost, Qt::Key_Backspace);
    EXPECT_FALSE(FieldRefusal::refusal(&cost)) << "editing ends the word";
    QTest::keyClicks(&cost, QStringLiteral("g"));
    // Typing the g does not end the editing, so the text is read explicitly here, without the
    // editingFinished signal.
    FieldRefusal::read(&cost);
    EXPECT_TRUE(FieldRefusal::refusal(&cost));
    EXPECT_EQ(cost.text(), QStringLiteral("neunzig"));
    EXPECT_DOUBLE_EQ(client->costPerHour(), 80);
}
