#include "finances/NewTransaction.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "accounting/BillCodeDuplicateException.h"
#include "accounting/CreateBillCode.h"
#include "accounting/Money.h"
#include "model/AutoCompleteAssetManager.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/CustomAccElementType.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/UserNotification.h"

#include <algorithm>

namespace NewTransaction {

namespace {

QString orDash(const QString &v)
{
    return v.isEmpty() ? QStringLiteral("-") : v;
}

QString dayText(const QDateTime &d)
{
    return d.isValid() ? d.toLocalTime().toString(QStringLiteral("dd.MM.yy")) : QStringLiteral("-");
}

std::optional<QString> referenceNumber(bool isSpending, const QDateTime &date)
{
    if (AppState::tutorialActive)
        return QStringLiteral("TutorialElement");
    try {
        return CreateBillCode(isSpending, date.isValid() ? std::optional<QDateTime>(date) : std::nullopt);
    } catch (const BillCodeDuplicateException &e) {
        LOG_ERROR(QString::fromLatin1(e.what()));
        return std::nullopt;
    }
}

}

QStringList AllAccountingTypes(const Settings *settings)
{
    QStringList builtIn;
    for (AccountingType type : AccountingTypes::allCases())
        if (type != AccountingType::SessionBill && type != AccountingType::Storno)
            builtIn.append(AccountingTypes::rawValue(type));
    std::sort(builtIn.begin(), builtIn.end()); // QString orders by UTF-16 code units
    if (settings)
        for (const CustomAccElementType *own : settings->prop_customAccElementTypes())
            builtIn.append(own->name());
    return builtIn;
}

QStringList vatEntries()
{
    return {QStringLiteral("ohne MwSt."), QStringLiteral("20 %"), QStringLiteral("19 %"), QStringLiteral("13 %"),
            QStringLiteral("10 %"), QStringLiteral("7 %")};
}

std::optional<double> vatRate(int index)
{
    static const double rates[] = {20.0, 19.0, 13.0, 10.0, 7.0};
    if (index == 0)
        return std::nullopt;
    if (index >= 1 && index <= 5)
        return rates[index - 1];
    return 0.0;
}

bool paidprop(const AccElement &buffer)
{
    return buffer.paid();
}

void setPaidprop(AccElement &buffer, bool paid)
{
    if (paid)
        buffer.setPaidAtDate(buffer.dateTime());
    buffer.setPaid(paid);
}

QString confirmationText(AccElement &e)
{
    QString text = QStringLiteral("Soll folgende Transaktion hinzugefügt werden?\n\n");
    text += QStringLiteral("Herkunft:\n") + e.sourceName() + QLatin1Char('\n') + orDash(e.sourceAdress1())
        + QLatin1Char('\n') + orDash(e.sourceAdress2());
    text += QStringLiteral("\nBegünstigste:\n") + e.receiverName() + QLatin1Char('\n') + orDash(e.receiverAdress1())
        + QLatin1Char('\n') + orDash(e.receiverAdress2());
    text += QStringLiteral("\n\nPreis: ") + Money::euroText(e.cbt()) + QStringLiteral("\nDatum: ")
        + dayText(e.dateTime());
    text += QStringLiteral("\nDokument: ") + orDash(e.ExternalInvoiceFileName().value_or(QString()));
    text += QStringLiteral("\nNotiz: ") + orDash(e.note());
    if (e.paid())
        text += QStringLiteral("\nBezahlt: Ja\nBezahldatum: ") + dayText(e.paidAtDate())
            + QStringLiteral("\nBezahlungsart: ") + e.paymentMethodAsText();
    else
        text += QStringLiteral("\nBezahlt: Nein");
    return text;
}

Outcome add(AccElement *&buffer, const Choices &choices, const std::function<void(const QString &)> &tutorialHook)
{
    Therapist *therapist = TherapistManager::currentTherapist;
    if (!therapist || !buffer)
        return Outcome::Refused;
    AccElement &e = *buffer;
    const auto takeTherapist = [therapist](auto setName, auto setAddress1, auto setAddress2) {
        setName(therapist->name().isNull() ? QStringLiteral("") : therapist->name());
        setAddress1(therapist->adressStreetHouse());
        setAddress2(therapist->adressVillage());
    };

    if (choices.payerTab == clientTab) {
        if (Client *client = choices.payerClient) {
            const Person *person = client->person();
            e.setSourceName(person ? person->minimalName().value_or(QStringLiteral("")) : QStringLiteral(""));
            e.setSourceAdress1(person ? person->address1() : QString());
            e.setSourceAdress2(person ? person->address2() : QString());
            e.setBilledClient(client);
        }
    } else if (choices.payerTab == meTab) {
        takeTherapist([&](const QString &v) { e.setSourceName(v); }, [&](const QString &v) { e.setSourceAdress1(v); },
                      [&](const QString &v) { e.setSourceAdress2(v); });
    }
    if (choices.receiverTab == meTab)
        takeTherapist([&](const QString &v) { e.setReceiverName(v); },
                      [&](const QString &v) { e.setReceiverAdress1(v); },
                      [&](const QString &v) { e.setReceiverAdress2(v); });

    if (const auto problem = e.Validate()) {
        MessageBox::Show(problem->value(0), problem->value(1));
        return Outcome::Refused;
    }
    if (e.paid())
        e.setPaymentMethod(rawValue(choices.paymentSegment == 0 ? PaymentMethod::Cash : PaymentMethod::Bank));
    else
        e.setPaymentMethod(std::nullopt);

    if (!MessageBox::Question(confirmationText(e), QStringLiteral("Hinzufügen?")))
        return Outcome::Cancelled;

    // The amount turns negative only once the number is there, so a failed
    // numbering leaves the form as the user typed it.
    const bool spending = choices.payerTab == meTab;
    const std::optional<QString> number = referenceNumber(spending, e.prop_dateTime());
    if (!number || number->isEmpty()) {
        UserNotification::NewNotify(Accounting::referenceNumberFailedHeader, Accounting::referenceNumberFailedText,
                                    UserNotification::categories::warn);
        return Outcome::NumberFailed;
    }
    if (spending)
        e.setCbt(-e.cbt());

    e.setId(GetUniqueCode());
    e.setBillCode(*number);
    therapist->addAccElement(&e);
    e.setDateTimeCreated(QDateTime::currentDateTime());
    AutoCompleteAssetManager::addAssets(&e);

    const Settings *settings = therapist->settings();
    if (settings && settings->showVatUi()) {
        e.setVatEnabledTransaction(choices.taxIndex != 0);
        if (const std::optional<double> rate = vatRate(choices.taxIndex)) {
            const double gross = e.cbt();
            e.setTaxPercent(*rate);
            e.setTaxAmount(gross);
            e.setNet(gross / (*rate / 100 + 1));
            e.setGrossString(Money::decimalText(gross) + QStringLiteral(" inkl. ") + Money::decimalText(*rate)
                             + QStringLiteral("% MwSt."));
        }
    }
    if (AppState::tutorialActive && tutorialHook)
        tutorialHook(QStringLiteral("JaEND"));
    buffer = AccElement::createDummy();
    CoreDataManager::shared().SaveData();
    return Outcome::Added;
}

}
