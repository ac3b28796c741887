/*
 * Checks the rows of optional personal details: a row shows for each field that has a value, and
 * the pop-up offers the fields not shown. Rows, labels and inputs share one index, the place in
 * personPropertyFields(), on which both helpers rest. The tests set a Person, work the pop-up and
 * the rows, and compare the rows shown, the labels offered and the values stored.
 */
#include "ClientPagesFixture.h"

#include "clients/PersonPropertyTextboxes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

using PersonPropertyTextboxesTest = ClientPagesFixture;

// isHidden() tells whether the row itself was hidden, so this also works for a box that is not on
// screen, where isVisible() would be false for every row.
QList<int> shownRows(const PersonPropertyTextboxes &box)
{
    QList<int> out;
    for (int i = 0; i < PersonPropertyTextboxes::personPropertyFields().size(); ++i)
        if (!box.row(i)->isHidden())
            out.append(i);
    return out;
}

// Gives the list the pop-up should have: its title first, then the labels of the other fields in
// the order of the table.
QStringList labelsExcept(std::initializer_list<int> shown)
{
    QStringList out{PersonPropertyTextboxes::pickerTitle()};
    const auto &fields = PersonPropertyTextboxes::personPropertyFields();
    for (int i = 0; i < fields.size(); ++i)
        if (std::find(shown.begin(), shown.end(), i) == shown.end())
            out.append(fields.at(i).label);
    return out;
}

}

TEST_F(PersonPropertyTextboxesTest, ShowsTheFieldsWithAValueAndOffersTheOthers)
{
    Person *p = Client::create()->person();
    // A client may start with a birthday, which would show row 0 as well.
    p->setBirthday(QDateTime());
    p->setCompany(QStringLiteral("Muster GmbH"));
    p->setDoctor(QStringLiteral("Dr. Huber"));
    PersonPropertyTextboxes box;
    box.show();
    box.setPerson(p);
    EXPECT_EQ(shownRows(box), (QList<int>{1, 7}));
    EXPECT_EQ(box.pickerShownItems(), labelsExcept({1, 7}));
    // The title and the eight fields not shown.
    EXPECT_EQ(box.selectionPuopupButton()->count(), 9);

    // The pop-up shows a row and goes back to its title.
    box.selectionPuopupButton()->setCurrentIndex(box.selectionPuopupButton()->findText(QStringLiteral("Krankenkasse")));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so it
    // is emitted by hand.
    Q_EMIT box.selectionPuopupButton()->activated(box.selectionPuopupButton()->currentIndex());
    EXPECT_EQ(shownRows(box), (QList<int>{1, 7, 8}));
    EXPECT_EQ(box.pickerSelectedItem(), PersonPropertyTextboxes::pickerTitle());
    EXPECT_EQ(box.selectionPuopupButton()->currentIndex(), 0);
    EXPECT_FALSE(box.pickerShownItems().contains(QStringLiteral("Krankenkasse")));
    EXPECT_FALSE(p->value(QStringLiteral("insurance")).isValid()) << "showing a row stores nothing";
    // Setting the same person again works out the rows afresh from the values.
    box.setPerson(p);
    EXPECT_EQ(shownRows(box), (QList<int>{1, 7})) << "a row left empty hides again";

    // Typing into a row stores the value; removing the row clears it.
    auto *company = qobject_cast<QLineEdit *>(box.rowInput(1));
    EXPECT_EQ(company->text(), QStringLiteral("Muster GmbH"));
    // Typed at the end of the text present; each key reaches the person without the edit being
    // ended.
    QTest::keyClicks(company, QStringLiteral(" & Co"));
    EXPECT_EQ(p->company(), QStringLiteral("Muster GmbH & Co"));
    QTest::mouseClick(box.row(1)->findChild<QToolButton *>(QStringLiteral("btnRemove")), Qt::LeftButton);
    // Null and not merely empty, so the field counts as having no value.
    EXPECT_TRUE(p->company().isNull());
    EXPECT_EQ(shownRows(box), QList<int>{7});
    EXPECT_TRUE(box.pickerShownItems().contains(QStringLiteral("Firma")));

    // Every field shown: nothing left to offer.
    for (const QString &label : box.pickerShownItems().mid(1))
        box.setPickerSelectedItem(label);
    // The loop ran over a copy without the title, as the offer shrinks with each pick.
    EXPECT_FALSE(box.showInputElement());
    EXPECT_TRUE(box.selectionPuopupButton()->isHidden());

    box.setPerson(nullptr);
    EXPECT_TRUE(shownRows(box).isEmpty());
}

TEST_F(PersonPropertyTextboxesTest, WithoutBirthdayTheBirthdayIsNeverShownOrOffered)
{
    Person *p = Client::create()->person();
    p->setBirthday(QDate(1984, 3, 5).startOfDay());
    PersonPropertyTextboxes box;
    box.setShowBirthday(false);
    box.setPerson(p);
    EXPECT_TRUE(shownRows(box).isEmpty());
    EXPECT_FALSE(box.pickerShownItems().contains(QStringLiteral("Geburtsdatum")));
    // Asking for the row by its label must not get round the switch either.
    box.setPickerSelectedItem(QStringLiteral("Geburtsdatum"));
    EXPECT_TRUE(shownRows(box).isEmpty());
    // The box still holds the person, so the row appears without setPerson() being called again.
    box.setShowBirthday(true);
    EXPECT_EQ(shownRows(box), QList<int>{0});
}
