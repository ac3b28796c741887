/*
 * A small form that turns a typed name and code into a new record and passes it on through
 * SegueEnclosureFunction. The opener must have set that function before the button is clicked, or
 * the sheet closes with nothing handed over.
 */
#include "finances/PreferencesAddTransactionViewController.h"

#include "clients/ClientDialogLayout.h"
#include "finances/FinancePreferences.h"
#include "model/CustomAccElementType.h"
#include "shell/MessageBox.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

PreferencesAddTransactionViewController::PreferencesAddTransactionViewController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreferencesAddTransactionViewController"));
    // Closing deletes the sheet, so an opener must not use its pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    QFormLayout *form = ClientDialogLayout::build(this, QStringLiteral("Eigene Transaktionsart"),
                                                  QStringLiteral("Hinzufügen"), &addButton);
    tbTransactionName = new QLineEdit(this);
    tbTransactionName->setObjectName(QStringLiteral("tbTransactionName"));
    tbCode = new QLineEdit(this);
    tbCode->setObjectName(QStringLiteral("tbCode"));
    tbCode->setPlaceholderText(QStringLiteral("optional, z. B. Konto für DATEV/BMD"));
    form->addRow(QStringLiteral("Name"), tbTransactionName);
    form->addRow(QStringLiteral("Code"), tbCode);
    connect(addButton, &QPushButton::clicked, this, &PreferencesAddTransactionViewController::addTransactionType);
}

void PreferencesAddTransactionViewController::addTransactionType()
{
    const QString name = tbTransactionName->text();
    // Returning without accept() keeps the sheet and the typed code on screen.
    if (name.isEmpty()) {
        MessageBox::Show(QStringLiteral("Der Name darf nicht leer sein."), QStringLiteral("Fehler"));
        return;
    }
    // Handed over before accept(), which also sets off the deletion of the sheet.
    if (SegueEnclosureFunction)
        SegueEnclosureFunction(CustomAccElementType::create(), {name, FinancePreferences::codeValue(tbCode->text())});
    accept();
}
