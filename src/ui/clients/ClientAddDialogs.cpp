// The four small dialogs of the client profile screen.

#include "clients/ClientDialogLayout.h"
#include "clients/ClientPageParts.h"
#include "clients/ClientSelection.h"
#include "clients/ViewClientAddContingentViewController.h"
#include "clients/ViewClientAddDiagnosticViewController.h"
#include "clients/ViewClientAddEventViewController.h"
#include "clients/ViewClientAddMedicViewController.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/Binding.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/ContingentElement.h"
#include "model/CoreDataManager.h"
#include "model/Diagnostic.h"
#include "model/Medic.h"
#include "shell/MessageBox.h"
#include "store/Context.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

// The field stores its completion type as an int, hence the cast. The object name lets the field
// be found among the dialog's children.
AutoCompleteTextField *completingField(QWidget *parent, AutoCompleteAssetManager::AutoCompleteAssetType type,
                                       const char *name)
{
    auto *field = new AutoCompleteTextField(parent);
    field->autoCompleteAssetType = int(type);
    field->setObjectName(QString::fromLatin1(name));
    return field;
}

}

ViewClientAddMedicViewController::ViewClientAddMedicViewController(QWidget *parent) : QDialog(parent)
{
    using Type = AutoCompleteAssetManager::AutoCompleteAssetType;
    QPushButton *add = nullptr;
    // build returns the form to fill and hands the confirming button back through the last
    // argument; add is null until then, so it is connected only afterwards. The other three
    // dialogs are put together the same way.
    QFormLayout *form =
        ClientDialogLayout::build(this, QStringLiteral("Medikation hinzufügen"), QStringLiteral("Hinzufügen"), &add);
    tbMedic = completingField(this, Type::MedicNames, "tbMedic");
    tbIssuer = completingField(this, Type::MedicIssuerNames, "tbIssuer");
    tbNote = new QLineEdit(this);
    tbNote->setObjectName(QStringLiteral("tbNote"));
    form->addRow(QStringLiteral("Medikament"), tbMedic);
    form->addRow(QStringLiteral("Verordnet von"), tbIssuer);
    form->addRow(QStringLiteral("Notiz"), tbNote);
    connect(add, &QPushButton::clicked, this, &ViewClientAddMedicViewController::btnAdd_Click);
}

// Sets only the time of creation itself. The texts go to the callback in the order of the form:
// medication, issuer, note. With no date or number among the fields, there is no refusal to ask
// about first.
void ViewClientAddMedicViewController::AddMedic()
{
    Medic *medic = Medic::create();
    medic->setDateTimeCreated(QDateTime::currentDateTime());
    if (SegueEnclosureFunction)
        SegueEnclosureFunction(medic, {tbMedic->text(), tbIssuer->text(), tbNote->text()});
    accept();
}

ViewClientAddDiagnosticViewController::ViewClientAddDiagnosticViewController(QWidget *parent) : QDialog(parent)
{
    using Type = AutoCompleteAssetManager::AutoCompleteAssetType;
    QPushButton *add = nullptr;
    QFormLayout *form =
        ClientDialogLayout::build(this, QStringLiteral("Diagnose hinzufügen"), QStringLiteral("Hinzufügen"), &add);
    tbICD10Code = completingField(this, Type::ICD10Codes, "tbICD10Code");
    // The same completion type as the issuer in the medication dialog, so both fields draw on one
    // kind of suggestion.
    tbIssuer = completingField(this, Type::MedicIssuerNames, "tbIssuer");
    tbContact = completingField(this, Type::MedicContracts, "tbContact");
    datePicker = new TextualAndVisualDatePickerElement(this);
    datePicker->setObjectName(QStringLiteral("datePicker"));
    datePicker->setDateTime(QDateTime::currentDateTime());
    form->addRow(QStringLiteral("ICD-10-Code"), tbICD10Code);
    form->addRow(QStringLiteral("Diagnostiziert von"), tbIssuer);
    form->addRow(QStringLiteral("Kontakt"), tbContact);
    form->addRow(QStringLiteral("Datum"), datePicker);
    connect(add, &QPushButton::clicked, this, &ViewClientAddDiagnosticViewController::btnAdd_Click);
}

// Takes the fields in the order of the form, with the date last.
void ViewClientAddDiagnosticViewController::AddDiagnostic()
{
    // A date refused stays to be mended: no diagnosis is added with the
    // date shown from before.
    if (FieldRefusal::holdsSave(this))
        return;
    // Inserted only after the check above: the dialog stays open on a refusal, and each further
    // try would otherwise leave one more diagnosis in the context.
    auto *diagnostic = CoreDataManager::shared().contextUserData()->insert<Diagnostic>();
    diagnostic->setDateTimeCreated(QDateTime::currentDateTime());
    if (SegueEnclosureFunction)
        SegueEnclosureFunction(diagnostic,
                               {tbICD10Code->text(), tbIssuer->text(), tbContact->text(), datePicker->dateTime()});
    accept();
}

ViewClientAddEventViewController::ViewClientAddEventViewController(QWidget *parent) : QDialog(parent)
{
    QPushButton *add = nullptr;
    QFormLayout *form =
        ClientDialogLayout::build(this, QStringLiteral("Ereignis hinzufügen"), QStringLiteral("Hinzufügen"), &add);
    date = new TextualAndVisualDatePickerElement(this);
    date->setObjectName(QStringLiteral("date"));
    date->setDateTime(QDateTime::currentDateTime());
    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("text"));
    form->addRow(QStringLiteral("Datum"), date);
    form->addRow(QStringLiteral("Ereignis"), text);
    connect(add, &QPushButton::clicked, this, &ViewClientAddEventViewController::addEventBtn_Click);
}

// As with a diagnosis, a refused date ends the method before an event is created, so a second try
// starts clean. Here the callback gets the date first and the text second.
void ViewClientAddEventViewController::AddEvent()
{
    if (FieldRefusal::holdsSave(this))
        return;
    ClientEvent *event = ClientEvent::create();
    event->setDateTimeCreated(QDateTime::currentDateTime());
    if (SegueEnclosureFunction)
        SegueEnclosureFunction(event, {date->dateTime(), text->text()});
    accept();
}

// Unlike the other three dialogs this one hands nothing to a callback: AddContingent puts the
// contingent into the selected client and saves it.
ViewClientAddContingentViewController::ViewClientAddContingentViewController(QWidget *parent) : QDialog(parent)
{
    QPushButton *add = nullptr;
    QFormLayout *form =
        ClientDialogLayout::build(this, QStringLiteral("Kontingent hinzufügen"), QStringLiteral("Hinzufügen"), &add);
    tbName = new QLineEdit(this);
    tbName->setObjectName(QStringLiteral("tbName"));
    tbContingent = new QLineEdit(this);
    tbContingent->setObjectName(QStringLiteral("tbContingent"));
    tbContingent->setPlaceholderText(QStringLiteral("Anzahl der Einheiten"));
    form->addRow(QStringLiteral("Name"), tbName);
    form->addRow(QStringLiteral("Einheiten"), tbContingent);
    // A count the contingent cannot hold is refused under the field, its
    // word naming the counts it can.
    m_count = readsInto(tbContingent, ClientPageParts::contingentCount());
    connect(add, &QPushButton::clicked, this, &ViewClientAddContingentViewController::btnAdd_Click);
}

// All checks come before create(): whichever of them fails, no half-made contingent is left behind
// and the dialog stays open with what was typed. Without a selected client nothing happens at all.
void ViewClientAddContingentViewController::AddContingent()
{
    Client *client = globalSelectedClient().value();
    if (!client)
        return;
    // A count that is no whole number, or one out of range, was refused
    // under its field.
    if (FieldRefusal::holdsSave(this) || !*m_count)
        return;
    // The first star reaches the optional count, the second the number in it; the check above has
    // made sure there is one.
    const qint64 count = **m_count;
    // Compared as 64 bits, before the cast to qint32 further down could cut the number. The
    // largest qint32 itself is refused: 2147483646 passes, 2147483647 does not, and neither does
    // -1, while 0 passes here.
    if (count < 0 || count >= std::numeric_limits<qint32>::max()) {
        MessageBox::Show(QStringLiteral("Ungültige Kontingentanzahl"));
        return;
    }
    // Checked here: the new contingent takes its name before it is the client's.
    if (const auto refusal =
            ContingentElement::nameRefusal(*client, tbName->text(), ContingentElement::Naming::Adding)) {
        // The refusal is already worded for the user; another name can be tried in the same
        // dialog.
        MessageBox::Show(*refusal);
        return;
    }
    ContingentElement *contingent = ContingentElement::create();
    contingent->setProp_name(tbName->text());
    contingent->setProp_totalValue(qint32(count));
    // The list is extended in a local variable and set as a whole, so that the change reaches the
    // client through its setter.
    QList<ContingentElement *> all = client->prop_contingents();
    all.append(contingent);
    client->setProp_contingents(all);
    // Sessions that still carry the name of a removed contingent count on
    // this one again.
    const qint64 booked = contingent->adoptBookedSessions();
    // One save covers the new contingent and the sessions it has just taken over, so it has to
    // come after both steps.
    CoreDataManager::shared().SaveData();
    if (booked > 0) {
        // German needs its own sentence for one session; with 3 the second text is used and %1
        // becomes 3. With none taken over, the dialog closes without a message.
        MessageBox::Show(booked == 1
                             ? QStringLiteral("Kontingent wiederhergestellt: 1 Session dieses Klienten trägt diesen "
                                              "Namen noch und zählt wieder auf dieses Kontingent.")
                             : QStringLiteral("Kontingent wiederhergestellt: %1 Sessions dieses Klienten tragen diesen "
                                              "Namen noch und zählen wieder auf dieses Kontingent.")
                                   .arg(booked));
    }
    accept();
}
