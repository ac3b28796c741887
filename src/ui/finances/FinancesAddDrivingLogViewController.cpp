/*
 * Edits a placeholder trip through bindings and files it in the therapist's log when the add
 * button is clicked. The fields write into the trip itself, so filing needs no copying: the trip
 * gets an id, joins the log, feeds the suggestions and, if wanted, gets a return trip. Then a new
 * placeholder is bound to the same fields and the dialog stays open.
 */
#include "finances/FinancesAddDrivingLogViewController.h"

#include "model/DrivingLog.h"
#include "clients/ClientDialogLayout.h"
#include "controls/AutoCompleteTextField.h"
#include "controls/Binding.h"
#include "controls/DistanceField.h"
#include "controls/FieldRefusal.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "controls/TripFields.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/GeneralHelpers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QPushButton>

namespace {

using AssetType = AutoCompleteAssetManager::AutoCompleteAssetType;

AutoCompleteTextField *assetField(QWidget *parent, const char *name, AssetType type)
{
    auto *field = new AutoCompleteTextField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->autoCompleteAssetType = int(type);
    return field;
}

// Turns a null string into no value. A string that is empty but not null is passed on as it is.
std::optional<QString> present(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

}

FinancesAddDrivingLogViewController::FinancesAddDrivingLogViewController(QWidget *parent) : QDialog(parent)
{
    QFormLayout *form = ClientDialogLayout::build(this, QStringLiteral("Fahrt hinzufügen"),
                                                  QStringLiteral("Hinzufügen"), &m_add);
    // Relabelled because trips already added stay in the log when the dialog is left.
    if (auto *close = findChild<QPushButton *>(QStringLiteral("btnCancel")))
        close->setText(QStringLiteral("Schließen"));
    // Keeps the Enter key in a field from pressing the button and filing an unfinished trip.
    m_add->setDefault(false);
    m_add->setAutoDefault(false);

    m_date = new TextualAndVisualDatePickerElement(this);
    m_date->setObjectName(QStringLiteral("date"));
    m_from = assetField(this, "from", AssetType::LocationsDrivingLog);
    m_to = assetField(this, "to", AssetType::LocationsDrivingLog);
    m_distance = new DistanceField(this);
    m_distance->setObjectName(QStringLiteral("distance"));
    m_reason = assetField(this, "reason", AssetType::ReasonDrivingLog);
    m_retour = new QCheckBox(TripFields::retour, this);
    m_retour->setObjectName(QStringLiteral("retour"));
    form->addRow(TripFields::date, m_date);
    form->addRow(TripFields::from, m_from);
    form->addRow(TripFields::to, m_to);
    form->addRow(TripFields::distance, m_distance);
    form->addRow(TripFields::reason, m_reason);
    form->addRow(QString(), m_retour);

    connect(m_retour, &QCheckBox::toggled, this, [this](bool on) { retour = on; });
    connect(m_add, &QPushButton::clicked, this, &FinancesAddDrivingLogViewController::btnAddDrivingLog_Click);
    m_bindings = new Bindings(this);
    m_newDrivingLog = DrivingLog::createDummy();
    bind();
}

// Clears the old bindings first, so the fields let go of the trip they edited before.
void FinancesAddDrivingLogViewController::bind()
{
    m_bindings->clear();
    DrivingLog *trip = m_newDrivingLog;
    m_bindings->date(m_date, trip, &DrivingLog::date, &DrivingLog::setDate, {DrivingLog::Keys::date});
    m_bindings->text(m_from, trip, &DrivingLog::from, &DrivingLog::setFrom, {DrivingLog::Keys::from});
    m_bindings->text(m_to, trip, &DrivingLog::to, &DrivingLog::setTo, {DrivingLog::Keys::to});
    TripFields::bindDistance(m_bindings, m_distance, trip);
    m_bindings->text(m_reason, trip, &DrivingLog::reason, &DrivingLog::setReason, {DrivingLog::Keys::reason});
}

void FinancesAddDrivingLogViewController::btnAddDrivingLog_Click()
{
    Therapist *therapist = TherapistManager::currentTherapist;
    DrivingLog *entry = m_newDrivingLog;
    if (!therapist || !entry)
        return;
    // A distance typed so it cannot be read is not booked as none: the
    // field keeps the text to be mended, the word under it.
    if (FieldRefusal::holdsSave(this))
        return;
    // The id is given only now, once the checks have passed; until then the entry is just the
    // placeholder.
    entry->setId(GetUniqueCode());
    QList<DrivingLog *> trips = therapist->prop_drivingLog();
    trips.append(entry);
    therapist->setProp_drivingLog(trips);
    // Start and destination share one asset type, so a place typed in either field can be
    // suggested in both.
    AutoCompleteAssetManager::addAsset(present(entry->from()), AssetType::LocationsDrivingLog);
    AutoCompleteAssetManager::addAsset(present(entry->to()), AssetType::LocationsDrivingLog);
    AutoCompleteAssetManager::addAsset(present(entry->reason()), AssetType::ReasonDrivingLog);
    if (retour) {
        // Linked like a trip booked with a session, so removing the trip
        // takes its return trip along.
        entry->updateRetour();
        // The reason is copied separately and relies on updateRetour() having set the return trip
        // just before.
        entry->retourDrivingLog()->setReason(entry->reason());
    }
    // Without a new placeholder, further typing would change the trip just filed. The return box
    // is not reset and applies to the next entry too.
    m_newDrivingLog = DrivingLog::createDummy();
    bind();
}
