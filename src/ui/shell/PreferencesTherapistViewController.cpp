/*
 * Builds the form for the therapist's profile and binds each field to the record. setTherapist()
 * swaps the record held and calls fill(), which copies it into the fields, or empties and disables
 * them when there is none. User edits go the other way through small handlers that share one
 * guard: they write only while a record is held and fill() is not running. The record is fetched
 * again at each show and around a swap of the user data, so that edits do not reach a replaced
 * one.
 */
#include "shell/PreferencesTherapistViewController.h"

#include "model/CoreDataManager.h"
#include "shell/TherapistProfile.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Empty fields stay unset in the record, as a field never filled in.
std::optional<QString> optionalText(const QString &text)
{
    // An empty stored text and an unset one look the same in the form; once edited to empty, the
    // field is stored as unset.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
}

PreferencesTherapistViewController::PreferencesTherapistViewController(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 24, 28, 24);
    auto *header = new QLabel(QStringLiteral("Therapeutenprofil"));
    QFont f = header->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    header->setFont(f);
    outer->addWidget(header);
    auto *hint = new QLabel(QStringLiteral("Diese Angaben erscheinen auf Ihren Rechnungen und Dokumenten."));
    hint->setWordWrap(true);
    outer->addWidget(hint);
    outer->addSpacing(8);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    tbName = new QLineEdit;
    tbAdressStreetHouse = new QLineEdit;
    tbAdressVillage = new QLineEdit;
    tbProfession = new QLineEdit;
    tbPsychotherapyType = new QLineEdit;
    tbBankData = new QPlainTextEdit;
    tbBankData->setFixedHeight(72);
    // Tab moves on to the next field, as in the single-line fields, instead of putting a tab
    // character into the bank details.
    tbBankData->setTabChangesFocus(true);
    nbDaysForPayment = new QSpinBox;
    nbDaysForPayment->setRange(0, 365);
    nbDaysForPayment->setSuffix(QStringLiteral(" Tage"));
    nbDaysForPayment->setMaximumWidth(140);
    tbAdressStreetHouse->setPlaceholderText(QStringLiteral("Straße und Hausnummer"));
    tbAdressVillage->setPlaceholderText(QStringLiteral("PLZ und Ort"));
    tbBankData->setPlaceholderText(QStringLiteral("Bank, IBAN, BIC"));
    form->addRow(QStringLiteral("Name:"), tbName);
    form->addRow(QStringLiteral("Adresse:"), tbAdressStreetHouse);
    form->addRow(QStringLiteral("PLZ, Ort:"), tbAdressVillage);
    form->addRow(QStringLiteral("Beruf:"), tbProfession);
    form->addRow(QStringLiteral("Psychotherapiemethode:"), tbPsychotherapyType);
    form->addRow(QStringLiteral("Bankdaten:"), tbBankData);
    form->addRow(QStringLiteral("Zahlungsziel:"), nbDaysForPayment);
    outer->addLayout(form);

    m_noProfile = new QLabel(QStringLiteral("Nach der Anmeldung bearbeiten Sie hier Ihr Profil."));
    m_noProfile->setWordWrap(true);
    outer->addWidget(m_noProfile);
    outer->addStretch(1);

    // Wraps a setter into a slot without arguments; Qt drops the signal's own. The record is
    // looked up when the edit happens, not when connecting, so the handlers stay valid when
    // setTherapist() changes it.
    auto edit = [this](auto apply) {
        return [this, apply] {
            if (!m_filling && m_therapist)
                apply(*m_therapist);
        };
    };
    // textEdited is raised by typing, not by setText(), so the line edits would not answer fill()
    // even without the guard.
    connect(tbName, &QLineEdit::textEdited, this, edit([this](TherapistProfile &t) { t.setProp_name(tbName->text()); }));
    connect(tbAdressStreetHouse, &QLineEdit::textEdited, this, edit([this](TherapistProfile &t) {
                t.setProp_adressStreetHouse(optionalText(tbAdressStreetHouse->text()));
            }));
    connect(tbAdressVillage, &QLineEdit::textEdited, this, edit([this](TherapistProfile &t) {
                t.setProp_adressVillage(optionalText(tbAdressVillage->text()));
            }));
    connect(tbProfession, &QLineEdit::textEdited, this,
            edit([this](TherapistProfile &t) { t.setProp_profession(tbProfession->text()); }));
    connect(tbPsychotherapyType, &QLineEdit::textEdited, this, edit([this](TherapistProfile &t) {
                t.setPsychotherapyType(optionalText(tbPsychotherapyType->text()));
            }));
    // textChanged, like valueChanged of the spin box below, also fires when the program sets the
    // content. These two need m_filling, or showing a record would write to it.
    connect(tbBankData, &QPlainTextEdit::textChanged, this, edit([this](TherapistProfile &t) {
                t.setProp_bankData(optionalText(tbBankData->toPlainText()));
            }));
    connect(nbDaysForPayment, &QSpinBox::valueChanged, this, edit([this](TherapistProfile &t) {
                t.setProp_numberOfDaysForPayment(nbDaysForPayment->value());
            }));

    setTherapist(TherapistProfile::current());
    // A restore replaces every record: the profile goes before its store does.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataWillSwap, this, [this] { setTherapist(nullptr); });
    // The second half of the swap: the new current profile is taken up once the data is in place.
    // Until then the pane holds none and its fields are disabled.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this,
            [this] { setTherapist(TherapistProfile::current()); });
}

void PreferencesTherapistViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Covers a login or a change of profile since the pane was last visible.
    setTherapist(TherapistProfile::current());
}

void PreferencesTherapistViewController::setTherapist(std::shared_ptr<TherapistProfile> therapist)
{
    // The pane shares ownership, so the record stays alive while it is shown; passing null lets go
    // of it.
    m_therapist = std::move(therapist);
    fill();
}

void PreferencesTherapistViewController::fill()
{
    // Must be set before the first field changes and cleared after the last, in both branches.
    m_filling = true;
    const bool present = bool(m_therapist);
    // Without a record the handlers would drop what is typed, so the fields are disabled and the
    // hint label shows instead.
    for (QWidget *w : std::initializer_list<QWidget *>{tbName, tbAdressStreetHouse, tbAdressVillage, tbProfession,
                                                      tbPsychotherapyType, tbBankData, nbDaysForPayment})
        w->setEnabled(present);
    m_noProfile->setVisible(!present);
    if (present) {
        tbName->setText(m_therapist->prop_name());
        tbAdressStreetHouse->setText(m_therapist->prop_adressStreetHouse().value_or(QString()));
        tbAdressVillage->setText(m_therapist->prop_adressVillage().value_or(QString()));
        tbProfession->setText(m_therapist->prop_profession());
        tbPsychotherapyType->setText(m_therapist->psychotherapyType().value_or(QString()));
        tbBankData->setPlainText(m_therapist->prop_bankData().value_or(QString()));
        // The spin box clamps to its range 0 to 365: a stored 400 shows as 365, and the guard
        // keeps that 365 from being written back, so the record holds 400 until the user changes
        // the value.
        nbDaysForPayment->setValue(m_therapist->prop_numberOfDaysForPayment());
    } else {
        // Removes the previous profile's details from view, not just from reach.
        for (QLineEdit *e : {tbName, tbAdressStreetHouse, tbAdressVillage, tbProfession, tbPsychotherapyType})
            e->clear();
        tbBankData->clear();
        nbDaysForPayment->setValue(0);
    }
    m_filling = false;
}
