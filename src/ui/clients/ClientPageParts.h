#pragma once
// Building blocks of the client pages' forms: titled cards, form labels as
// wide as those of the optional person fields, and the page margins.

#include <QList>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QFormLayout;
class QFrame;
class QVBoxLayout;
class QWidget;
class Bindings;
class Client;
class Person;
template<class T>
struct Formatter;

namespace ClientPageParts {

// A card with a section title; `body` receives the layout below the title.
QFrame *card(const QString &title, QWidget *parent, QVBoxLayout **body);
QLabel *rowLabel(const QString &text, QWidget *parent);
QLineEdit *lineEdit(const QString &objectName, QWidget *parent);
// The page's layout with the theme's page margins.
QVBoxLayout *pageLayout(QWidget *page);
// The page in a frameless scroll area, for tabs taller than the window.
QWidget *scrolled(QWidget *page);
// A row of buttons, left-aligned, or right-aligned with `right`.
QHBoxLayout *buttonRow(const QList<QWidget *> &buttons, bool right = false);

// The billing defaults of a client: unit mode, unit length in minutes, the
// price per unit or per 60 minutes with its caption, and the planned
// number of sessions.
struct BillingFields
{
    QCheckBox *useUnits;
    QLineEdit *unitMinutes;
    QLineEdit *cost;
    QLabel *costCaption;
    QLineEdit *goalNumber;
};
void bindBillingFields(Bindings *bindings, Client *client, const BillingFields &fields);

// A contingent's count of sessions as "Kontingent hinzufügen" and the
// profile's table of contingents read it: a whole number in German digits
// ("Einheiten" after it or not) that the contingent can hold, 0 to
// 2.147.483.646.
Formatter<qint64> contingentCount();

// The address, telephone and e-mail of a person: invoices, confirmations
// and the invoice e-mail print and use them, so every form of a client's
// person and substitute person shows them.
struct ContactFields
{
    QLineEdit *address1 = nullptr;
    QLineEdit *address2 = nullptr;
    QLineEdit *telNr = nullptr;
    QLineEdit *email = nullptr;

    QList<QLineEdit *> all() const { return {address1, address2, telNr, email}; }
};
// Adds the four rows to `form`; the fields' object names start with `prefix`
// ("tb" gives "tbAddress1", "tbSubstitute" gives "tbSubstituteAddress1").
ContactFields addContactRows(QFormLayout *form, const QString &prefix, QWidget *parent);
void bindContactFields(Bindings *bindings, Person *person, const ContactFields &fields);

}
