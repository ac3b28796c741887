#pragma once
// The optional fields of one person (birthday, company, title, doctor, ...)
// as rows, of which only those with a value are shown. The pop-up
// "Weitere Info hinzufügen" offers the hidden ones; a row's remove button
// clears its value and hides it again. Used for a client's person and for
// the substitute person.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace store { template<class T> class Attr; }

class QComboBox;
class QVBoxLayout;
class Bindings;
class Person;

class PersonPropertyTextboxes : public QWidget
{
    Q_OBJECT
public:
    struct Field
    {
        QString label;
        QString key; // the Person attribute
        const store::Attr<QString> *text = nullptr; // the same, for the text rows
    };
    // Row i shows field i; the first is the birthday, the others are texts.
    static const QList<Field> &personPropertyFields();
    static QString pickerTitle() { return QStringLiteral("Weitere Info hinzufügen"); }
    // The width of the row labels, so forms around the box can line up.
    static constexpr int labelWidth = 130;

    explicit PersonPropertyTextboxes(QWidget *parent = nullptr);

    // Without the birthday row the birthday is never shown or offered.
    bool showBirthday() const { return m_showBirthday; }
    void setShowBirthday(bool show);

    Person *person() const { return m_person; }
    // Shows the rows of the fields the person has a value for.
    void setPerson(Person *person);

    QWidget *row(int index) const { return m_rows.value(index); }
    QWidget *rowInput(int index) const { return m_inputs.value(index); }
    QComboBox *selectionPuopupButton() const { return m_picker; }

    // The title first, then the label of every hidden row.
    QStringList pickerShownItems() const;
    std::optional<QString> pickerSelectedItem() const { return m_pickerSelectedItem; }
    // Choosing a label shows its (empty) row; the pop-up goes back to its title.
    void setPickerSelectedItem(const std::optional<QString> &label);
    bool showInputElement() const { return pickerShownItems().size() > 1; }
    bool isDatePicker() const { return m_pickerSelectedItem == personPropertyFields().first().label; }

    // A row's remove button: clears the value and hides the row.
    void btnRemove_Click(QObject *sender);
    // The row among whose direct children `child` is.
    std::optional<int> RowIndex(const QObject *child) const;
    void UpdateFieldVisibility();

private:
    void bindRows();
    void updatePicker();
    void forgetPerson();

    bool m_showBirthday = true;
    Person *m_person = nullptr;
    QMetaObject::Connection m_personGone;
    std::optional<QString> m_pickerSelectedItem = pickerTitle();
    QVBoxLayout *m_stackView;
    QComboBox *m_picker;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_inputs;
    Bindings *m_bindings;
};
