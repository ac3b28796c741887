/*
 * Shows the optional fields of a person as rows that can be opened from a pop-up and removed
 * again. The constructor builds one hidden row for each entry of personPropertyFields(), and the
 * same index is used for the field, its row and its input throughout. setPerson() binds the inputs
 * and shows the rows that have a value. Whether a row is hidden is the state from which the
 * pop-up's items are worked out, so code that shows or hides rows must call updatePicker()
 * afterwards.
 */
#include "clients/PersonPropertyTextboxes.h"

#include "controls/Binding.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "model/Person.h"
#include "shell/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

// The birthday must stay first: the constructor, bindRows() and the birthday switch all treat
// index 0 as the date row. It has no text attribute, and the loop in bindRows() that dereferences
// that pointer starts at 1.
const QList<PersonPropertyTextboxes::Field> &PersonPropertyTextboxes::personPropertyFields()
{
    static const QList<Field> fields = {
        {QStringLiteral("Geburtsdatum"), Person::Keys::birthday},
        {QStringLiteral("Firma"), Person::Keys::company, &Person::Keys::company},
        {QStringLiteral("Pos. in Firma"), Person::Keys::companyPosition, &Person::Keys::companyPosition},
        {QStringLiteral("Titel"), Person::Keys::title, &Person::Keys::title},
        {QStringLiteral("Adresszusatz"), Person::Keys::address3, &Person::Keys::address3},
        {QStringLiteral("Zwischenname"), Person::Keys::middleName, &Person::Keys::middleName},
        {QStringLiteral("Nachgestellter Titel"), Person::Keys::titlePost, &Person::Keys::titlePost},
        {QStringLiteral("Psychiater/Arzt"), Person::Keys::doctor, &Person::Keys::doctor},
        {QStringLiteral("Krankenkasse"), Person::Keys::insurance, &Person::Keys::insurance},
        {QStringLiteral("Sonstiges"), Person::Keys::other, &Person::Keys::other},
    };
    return fields;
}

PersonPropertyTextboxes::PersonPropertyTextboxes(QWidget *parent)
    : QWidget(parent), m_stackView(new QVBoxLayout), m_picker(new QComboBox(this)), m_bindings(new Bindings(this))
{
    setObjectName(QStringLiteral("personPropertyTextboxes"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::spacingSmall);
    m_stackView->setContentsMargins(0, 0, 0, 0);
    m_stackView->setSpacing(Theme::spacingSmall);
    layout->addLayout(m_stackView);

    const QList<Field> &fields = personPropertyFields();
    for (int i = 0; i < fields.size(); ++i) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("row_") + fields.at(i).key);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(Theme::spacing);
        auto *label = new QLabel(fields.at(i).label, row);
        label->setFixedWidth(labelWidth);
        QWidget *input = nullptr;
        if (i == 0) {
            auto *date = new TextualAndVisualDatePickerElement(row);
            // No birthday yet reads as a dash, not as a date.
            date->setMinimumDate(QDate(1900, 1, 1));
            // Qt shows this text while the date equals the minimum, so 1 January 1900 stands for
            // "no date" and is not displayed as one.
            date->setSpecialValueText(QStringLiteral("–"));
            date->setTwoDigitYearsInPast(true);
            input = date;
        } else {
            auto *edit = new QLineEdit(row);
            edit->setPlaceholderText(fields.at(i).label);
            input = edit;
        }
        input->setObjectName(fields.at(i).key);
        label->setBuddy(input);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("btnRemove"));
        remove->setText(QStringLiteral("–"));
        remove->setToolTip(QStringLiteral("Feld entfernen"));
        // The button passes itself because btnRemove_Click() finds the row through the sender's
        // parent. It must therefore remain a direct child of the row.
        connect(remove, &QToolButton::clicked, this, [this, remove] { btnRemove_Click(remove); });
        h->addWidget(label);
        h->addWidget(input, 1);
        h->addWidget(remove);
        m_stackView->addWidget(row);
        m_rows.append(row);
        m_inputs.append(input);
        row->hide();
    }

    m_picker->setObjectName(QStringLiteral("selectionPuopupButton"));
    layout->addWidget(m_picker, 0, Qt::AlignLeft);
    // QComboBox::activated is emitted for a choice by the user, not for changes made in code.
    // Index 0 is the title and chooses nothing.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index > 0)
            setPickerSelectedItem(m_picker->itemText(index));
    });
    updatePicker();
}

void PersonPropertyTextboxes::setShowBirthday(bool show)
{
    m_showBirthday = show;
    UpdateFieldVisibility();
}

// Leaves no connection, binding or pointer to the person behind. It serves both a change of person
// and the person's destruction.
void PersonPropertyTextboxes::forgetPerson()
{
    QObject::disconnect(m_personGone);
    m_bindings->clear();
    m_person = nullptr;
}

void PersonPropertyTextboxes::setPerson(Person *person)
{
    forgetPerson();
    m_person = person;
    // When the person is destroyed, the pointer is dropped first; UpdateFieldVisibility() then
    // finds no values and hides all rows.
    if (m_person)
        m_personGone = connect(m_person->notifier(), &QObject::destroyed, this, [this] {
            forgetPerson();
            UpdateFieldVisibility();
        });
    bindRows();
    UpdateFieldVisibility();
}

void PersonPropertyTextboxes::bindRows()
{
    for (QWidget *input : std::as_const(m_inputs))
        input->setEnabled(m_person != nullptr);
    if (!m_person)
        return;
    const QList<Field> &fields = personPropertyFields();
    // The casts are unchecked and rely on the constructor having made the first input a date edit
    // and the others line edits.
    m_bindings->date(static_cast<QDateEdit *>(m_inputs.first()), m_person, &Person::birthday, &Person::setBirthday,
                     {fields.first().key});
    for (int i = 1; i < fields.size(); ++i) {
        // The lambdas outlive this loop. Their captured reference stays valid because it refers to
        // the attribute object in Person::Keys, not to a local copy.
        const store::Attr<QString> &key = *fields.at(i).text;
        m_bindings->text(
            static_cast<QLineEdit *>(m_inputs.at(i)), m_person, [&key](const Person *p) { return p->value(key); },
            [&key](Person *p, const QString &v) { p->set(key, v); }, {key});
    }
}

// Recomputes visibility from the stored values alone. A row opened from the pop-up but still
// without a value is therefore hidden again by this call.
void PersonPropertyTextboxes::UpdateFieldVisibility()
{
    const QList<Field> &fields = personPropertyFields();
    for (int i = 0; i < m_rows.size() && i < fields.size(); ++i) {
        // An empty text counts as a value: the user opened the row and cleared it.
        const QVariant v = m_person ? m_person->value(fields.at(i).key) : QVariant();
        m_rows.at(i)->setVisible(v.isValid() && !v.isNull());
    }
    if (!m_showBirthday)
        m_rows.first()->hide();
    m_pickerSelectedItem = pickerTitle();
    updatePicker();
}

QStringList PersonPropertyTextboxes::pickerShownItems() const
{
    QStringList items{pickerTitle()};
    const QList<Field> &fields = personPropertyFields();
    for (int i = 0; i < m_rows.size() && i < fields.size(); ++i) {
        if (i == 0 && !m_showBirthday)
            continue;
        // isHidden() reports the row's own state. isVisible() would also be false while the
        // surrounding page is not shown, and every field would then be offered.
        if (m_rows.at(i)->isHidden())
            items.append(fields.at(i).label);
    }
    return items;
}

void PersonPropertyTextboxes::updatePicker()
{
    const QStringList items = pickerShownItems();
    // Clearing and refilling changes the current index; the blocker keeps those changes from being
    // signalled.
    const QSignalBlocker block(m_picker);
    m_picker->clear();
    m_picker->addItems(items);
    m_picker->setCurrentIndex(0);
    // With one item only the title is left and nothing can be added, so the pop-up disappears.
    m_picker->setVisible(items.size() > 1);
}

// Opening a row writes nothing to the person; a value comes only from input. An unknown label or
// nullopt shows no row, and the birthday is skipped while it is switched off. The selection holds
// the label only during the loop.
void PersonPropertyTextboxes::setPickerSelectedItem(const std::optional<QString> &label)
{
    m_pickerSelectedItem = label;
    const QList<Field> &fields = personPropertyFields();
    for (int i = 0; i < m_rows.size() && i < fields.size(); ++i) {
        if (label && fields.at(i).label == *label && !(i == 0 && !m_showBirthday)) {
            m_rows.at(i)->show();
            m_inputs.at(i)->setFocus();
        }
    }
    m_pickerSelectedItem = pickerTitle();
    updatePicker();
}

std::optional<int> PersonPropertyTextboxes::RowIndex(const QObject *child) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (child && child->parent() == m_rows.at(i))
            return i;
    return std::nullopt;
}

void PersonPropertyTextboxes::btnRemove_Click(QObject *sender)
{
    const std::optional<int> index = RowIndex(sender);
    if (!index)
        return;
    // An invalid QVariant clears the attribute, unlike an empty text, which would bring the row
    // back at the next UpdateFieldVisibility().
    if (m_person)
        m_person->setValue(personPropertyFields().at(*index).key, QVariant());
    // Hidden directly, so that a row opened but never filled in goes away too.
    m_rows.at(*index)->hide();
    updatePicker();
}
