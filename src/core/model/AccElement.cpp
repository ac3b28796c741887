#include "model/AccElement.h"

#include "accounting/AccElementDecodable.h"
#include "accounting/Accounting.h"
#include "accounting/AccountingClock.h"
#include "model/BillCodeKey.h"
#include "model/BillCodeManager.h"
#include "accounting/CashRegisterBridge.h"
#include "model/ExternalInvoice.h"
#include "accounting/Money.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/AppState.h"
#include "shell/Extensions.h"
#include "shell/GeneralHelpers.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QCoreApplication>
#include <QIcon>
#include <QThread>

std::unique_ptr<store::EntityDescription> AccElement::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::id)
        .add(Keys::type)
        .add(Keys::oldType)
        .add(Keys::billCode)
        .add(Keys::dateTime)
        .add(Keys::dateTimeCreated)
        .add(Keys::paid)
        .add(Keys::paidAtDate)
        .add(Keys::paymentMethod)
        .add(Keys::cbt_)
        .add(Keys::net_)
        .add(Keys::tax_)
        .add(Keys::taxPercent_)
        .add(Keys::grossString)
        .add(Keys::vatEnabledTransaction)
        .add(Keys::sourceId)
        .add(Keys::sourceName)
        .add(Keys::sourceCodeName)
        .add(Keys::sourceAdress1)
        .add(Keys::sourceAdress2)
        .add(Keys::sourceCostsPerHour_)
        .add(Keys::receiverId)
        .add(Keys::receiverName)
        .add(Keys::receiverCodeName)
        .add(Keys::receiverAdress1)
        .add(Keys::receiverAdress2)
        .add(Keys::receiverExtra)
        .add(Keys::note)
        .add(Keys::sessionCodes)
        .add(Keys::isCancelled)
        .add(Keys::cancelDateTime)
        .add(Keys::cancelAccElementId)
        .add(Keys::cancelAccElementBillCode)
        .add(Keys::invoiceSentViaEmail)
        .add(Keys::brunnelhavenInvoiceId)
        .add(Keys::brunnelhavenTestModeCreated)
        .add(Keys::driveCost)
        .add(Keys::driveDist)
        .add(Keys::version)
        .add(Keys::pendingBillSteps)
        .add(Keys::aTherapist)
        .add(Keys::billedSessions)
        .add(Keys::billedClient)
        .add(Keys::externalInvoice)
        .affects({Keys::paid, Keys::isCancelled, Keys::ppaidAtDate,
                  Keys::cancelDateTime, Keys::ppaid},
                 Keys::pstatus)
        .affects({Keys::invoiceSentViaEmail}, Keys::invoiceSentViaEmailString)
        .affects({Keys::isCancelled}, Keys::cancelDateTime)
        .affects({Keys::paid, Keys::dateTime}, Keys::AccElementState)
        .affects({Keys::externalInvoice}, Keys::ExternalInvoiceCreated)
        .affects({Keys::externalInvoice}, Keys::ExternalInvoiceFileName)
        .affects({Keys::externalInvoice}, Keys::AnonymExternalInvoiceExisting)
        .affects({Keys::externalInvoice}, Keys::NonAnonymExternalInvoiceExisting)
        .affects({Keys::cbt, Keys::cbt_, Keys::type}, Keys::GenerateInvoiceIsForbidden)
        .affects({Keys::paymentMethod}, Keys::cashPaid)
        .affects({Keys::cbt, Keys::cbt_, Keys::driveCost}, Keys::totalCost)
        .affects({Keys::paid, Keys::paymentMethod}, Keys::paymentMethodAsText)
        .affects({Keys::paid, Keys::paymentMethod}, Keys::allowedChangePayment)
        .affects({Keys::paymentMethodChangementTime}, Keys::paymentMethodChangeable)
        .record<AccElement>()
        .build();
}

Therapist *AccElement::aTherapist() const
{
    return toOne(Keys::aTherapist);
}

void AccElement::setATherapist(Therapist *v)
{
    set(Keys::aTherapist, v);
}

QList<Session *> AccElement::billedSessions() const
{
    return toMany(Keys::billedSessions);
}

void AccElement::setBilledSessions(const QList<Session *> &v)
{
    set(Keys::billedSessions, v);
}

Client *AccElement::billedClient() const
{
    return toOne(Keys::billedClient);
}

void AccElement::setBilledClient(Client *v)
{
    set(Keys::billedClient, v);
}

QList<ExternalInvoice *> AccElement::externalInvoice() const
{
    return toMany(Keys::externalInvoice);
}

void AccElement::setExternalInvoice(const QList<ExternalInvoice *> &v)
{
    set(Keys::externalInvoice, v);
}

namespace {

const QString dummyId = QStringLiteral("DummyAccElement");
const QString dayFormat = QStringLiteral("dd.MM.yyyy");

store::Context *userData()
{
    return CoreDataManager::shared().contextUserData();
}

QString dayText(const QDateTime &d)
{
    return d.isValid() ? d.toLocalTime().toString(dayFormat) : QString();
}

bool isType(const AccElement *e, AccountingType type)
{
    return e->accountingType() == type;
}

void showOnMain(const QString &text)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        MessageBox::Show(text);
    else
        MessageBox::ShowOnMainQueue(text);
}

}

AccElement *AccElement::createDummy()
{
    auto found = userData()->fetchEqual<AccElement>(Keys::id, dummyId);
    if (!found)
        LOG_ERROR_E_IN("createDummy()", found.error().description);
    else if (!found->isEmpty())
        return found->first();

    auto *e = userData()->insert<AccElement>();
    const QDateTime now = AccountingClock::now();
    e->setId(dummyId);
    e->setProp_dateTime(now);
    e->setPpaidAtDate(now);
    e->setType(AccountingTypes::rawValue(AccountingType::Other));
    e->setBillCode(dummyId);
    e->setCbt(0);
    e->setSourceCostsPerHour(0);
    e->setVersion(currentVersion);
    return e;
}

AccElement *AccElement::CreateFromDecodable(const AccElementDecodable &r)
{
    auto *e = userData()->insert<AccElement>();
    e->setBillCode(dummyId);
    e->setCbt(0);
    e->setSourceCostsPerHour(0);
    e->setVersion(currentVersion);

    e->setCbt(r.cbt.value_or(0.0));
    e->setDateTime(r.dateTime ? ParseDate(*r.dateTime).value_or(QDateTime()) : QDateTime());
    if (r.paidAtDate)
        e->setPaidAtDate(ParseDate(*r.paidAtDate).value_or(QDateTime()));
    if (r.receiverName)
        e->setReceiverName(*r.receiverName);
    e->setReceiverAdress1(r.receiverAdress1.value_or(QString()));
    e->setReceiverAdress2(r.receiverAdress2.value_or(QString()));
    if (r.receiverExtra)
        e->setReceiverExtra(*r.receiverExtra);
    if (r.sourceId)
        e->setSourceId(*r.sourceId);
    if (r.sourceName)
        e->setSourceName(*r.sourceName);
    if (r.sourceCodeName)
        e->setSourceCodeName(*r.sourceCodeName);
    e->setSourceAdress1(r.sourceAdress1.value_or(QString()));
    e->setSourceAdress2(r.sourceAdress2.value_or(QString()));
    if (r.sourceCostsPerHour)
        e->setSourceCostsPerHour(*r.sourceCostsPerHour);
    e->setNote(r.note.value_or(QString()));
    // Paid without a payment day in the older edition: paid on its own day,
    // never on the day of the import, so the year's figures keep it.
    e->setPaid(r.paid);
    if (r.paid && !e->paidAtDate().isValid())
        e->setPaidAtDate(e->dateTime());
    e->setVatEnabledTransaction(r.isVatEnabled);
    e->setTaxAmount(r.taxAmount ? double(*r.taxAmount) : 0.0);
    e->setTaxPercent(r.taxPercent.value_or(0.0));
    e->setNet(r.netValue.value_or(0.0));
    e->setBillCode(r.billCode.value_or(QStringLiteral("")));
    e->setSessionCodes(r.sessionCodes);
    e->setIsCancelled(r.isCancelled);
    e->setCancelAccElementId(r.cancelAccElementId.value_or(QString()));
    e->setCancelAccElementBillCode(r.cancelAccElementBillCode.value_or(QString()));
    if (r.cancelDateTime)
        e->setCancelDateTime(ParseDate(*r.cancelDateTime).value_or(QDateTime()));
    // A position the older edition never wrote leaves the category open
    // rather than guessing one.
    if (const auto type = AccountingTypes::fromPosition(r.pTypeT))
        e->setType(AccountingTypes::rawValue(*type));
    else
        LOG_ERROR_IN("CreateFromDecodable(_:)",
                     QStringLiteral("Unbekannte Kategorie-Nummer: ") + QString::number(r.pTypeT));
    // The id is a record code; taking a reference number here would use one
    // up and leave a gap in the consecutive numbers.
    e->setId(r.id ? *r.id : GetUniqueCode());
    return e;
}

double AccElement::totalCost() const
{
    return Money::add(cbt(), driveCost().value_or(0.0));
}

void AccElement::setPpaid(bool v)
{
    setPaid(v);
    if (v && !paidAtDate().isValid())
        setPpaidAtDate(AccountingClock::now());
    if (type() == AccountingTypes::rawValue(AccountingType::SessionBill)) {
        for (Session *s : prop_billedSessions())
            s->setPaid(v);
    }
    didChange(Keys::ppaid);
}

QStringList AccElement::sessionCodeList()
{
    if (!sessionCodes())
        setSessionCodes(QStringList());
    return sessionCodes().value_or(QStringList());
}

std::optional<AccountingType> AccElement::accountingType() const
{
    return AccountingTypes::fromRawValue(type());
}

QString AccElement::dateTimeString() const
{
    return dayText(dateTime());
}

void AccElement::setDriveDistance(std::optional<double> distance)
{
    const auto stored = driveDist();
    if (stored == distance)
        return;
    if (!distance) {
        if (stored)
            setDriveDist(std::nullopt);
        setDriveCost(0.0);
        return;
    }
    setDriveDist(distance);
    double rate = 0.0;
    if (const Therapist *t = TherapistManager::currentTherapist) {
        if (const Settings *s = t->settings())
            rate = (useCostPerKmTax ? s->costPerKmTax() : s->costPerKmCustom()).value_or(0.0);
    }
    setDriveCost(Money::multiply(*distance, rate));
}

QString AccElement::pstatus() const
{
    if (isCancelled()) {
        return cancelDateTime().isValid() ? QStringLiteral("Storniert am ") + dayText(cancelDateTime())
                                          : QStringLiteral("Storniert");
    }
    if (isType(this, AccountingType::Storno))
        return QStringLiteral("Erstellt am ") + dateTimeString();
    if (!paid() || !paidAtDate().isValid())
        return QStringLiteral("Nicht bezahlt");
    return QStringLiteral("Bezahlt am ") + dayText(paidAtDate());
}

int AccElement::AccElementState() const
{
    using State = Accounting::AccElementState;
    if (paid())
        return int(State::Paid);
    if (!dateTime().isValid())
        return int(State::Overdue);
    // Without a logged-in therapist there is no payment period.
    const Therapist *t = TherapistManager::currentTherapist;
    const qint64 period = t ? t->paymentPeriodSeconds() : 0;
    const QDateTime limit = AccountingClock::now().addSecs(-period);
    return int(dateTime() > limit ? State::Open : State::Overdue);
}

bool AccElement::changeAccountingTypeAllowed() const
{
    return !isType(this, AccountingType::SessionBill) && !isType(this, AccountingType::Storno);
}

bool AccElement::GenerateInvoiceIsForbidden() const
{
    const bool storno = isType(this, AccountingType::Storno);
    return Money::isNegative(cbt()) ? !storno : storno;
}

bool AccElement::paymentMethodChangeable() const
{
    if (!m_paymentMethodChangementTime || !brunnelhavenInvoiceId().isEmpty())
        return false;
    return m_paymentMethodChangementTime->addSecs(5 * 60) > AccountingClock::now();
}

QString AccElement::paymentMethodAsText() const
{
    const auto method = paymentMethod();
    if (!paid() || !method)
        return QStringLiteral("");
    if (*method == 0)
        return QStringLiteral("Unbar");
    if (*method == 1)
        return brunnelhavenInvoiceId().isEmpty() ? QStringLiteral("Bar") : QStringLiteral("Bar Reg.Kasse");
    return QStringLiteral("");
}

void AccElement::setPaymentMethodChangementTime(const std::optional<QDateTime> &v)
{
    m_paymentMethodChangementTime = v;
    didChange(Keys::paymentMethodChangementTime);
}

QString AccElement::informationPrim()
{
    return pbillCode() + QStringLiteral(" für ") + QString::number(sessionCodeList().size())
        + QStringLiteral(" Sessions erstellt");
}

QString AccElement::informationSec() const
{
    return QStringLiteral("Betrag: ") + Money::euroText(pcbtd()) + QStringLiteral(", Status: ") + pstatus();
}

QString AccElement::actionText1()
{
    return GetExternalInvoice(Anonymity::notAnonym) ? QStringLiteral("Rechnung öffnen")
                                                    : QStringLiteral("Rechnung erstellen");
}

void AccElement::action1()
{
    GetOrCreateExternalInvoice(Anonymity::notAnonym)->Open();
}

void AccElement::action2()
{
    if (showInFinances)
        showInFinances(this);
}

QStringList AccElement::search()
{
    QStringList out;
    out << informationPrim() << informationSec() << preceiverName() << emptyForNull(sourceName());
    if (!note().isNull())
        out << note();
    if (const auto name = ExternalInvoiceFileName())
        out << *name;
    out << emptyForNull(billCode());
    if (dateTimeCreated().isValid())
        out << dayText(dateTimeCreated());
    if (dateTime().isValid())
        out << dayText(dateTime());
    out << QStringLiteral("Transaktion");
    return out;
}

bool AccElement::IsInTimeRange(const QDateTime &from, const QDateTime &to) const
{
    const QDateTime d = dateTime();
    if (!d.isValid())
        return false;
    if (from <= d && d <= to)
        return true;
    const QDateTime p = paidAtDate();
    return paid() && p.isValid() && from <= p && p < to;
}

std::optional<QStringList> AccElement::Validate() const
{
    const QString missing = QStringLiteral("Nicht ausreichende Angaben");
    const QString invalid = QStringLiteral("Ungültige Eingabe");
    if (receiverName().isEmpty())
        return QStringList{QStringLiteral("Bitte geben Sie einen Empfängernamen an"), missing};
    if (sourceName().isEmpty())
        return QStringList{QStringLiteral("Bitte geben Sie einen Herkunftsnamen (Bezahlenden) an"), missing};
    if (Money::isNegative(cbt()))
        return QStringList{QStringLiteral("Bitte geben Sie positive Geldbeträge ein.\nSollten Sie eine Ausgabe "
                                          "deklariern wollen, tragen Sie sich bitte selbst als \"Herkunft\" ein, und "
                                          "geben Sie einen positiven Geldbetrag ein."),
                           invalid};
    if (sourceName() == receiverName())
        return QStringList{
            QStringLiteral("Eine Person kann nicht zeitgleich die begünstigte und bezahlende Person sein"), invalid};
    return std::nullopt;
}

void AccElement::SetPaid(const QDateTime &date, PaymentMethod method, const std::optional<QString> &invoiceId)
{
    setPaymentMethod(rawValue(method));
    setPaidAtDate(date);
    setPpaid(true);
    setBrunnelhavenInvoiceId(invoiceId.value_or(QString()));
    const Therapist *t = TherapistManager::currentTherapist;
    const Settings *s = t ? t->settings() : nullptr;
    setBrunnelhavenTestModeCreated(s && s->brunnelhavenTestmode());
    setPaymentMethodChangementTime(AccountingClock::now());
}

bool AccElement::deletePaymentMethod()
{
    if (!paymentMethodChangeable()) {
        MessageBox::Show(QStringLiteral("Fehler"),
                         QStringLiteral("Die Bezahlmethode und das Bezahldatum kann nur in den ersten 5 Minuten nach "
                                        "dem Festlegen geändert werden."));
        return false;
    }
    setPaymentMethod(std::nullopt);
    setPaidAtDate(QDateTime());
    setPpaid(false);
    return true;
}

bool AccElement::canBeCancelled() const
{
    if (isCancelled())
        return false;
    return !isType(this, AccountingType::Storno);
}

bool AccElement::countsAsSpending() const
{
    if (isType(this, AccountingType::Storno))
        return Money::isPositive(cbt());
    return !Money::isPositive(cbt());
}

QString AccElement::categoryForTotals() const
{
    if (isType(this, AccountingType::Storno) && !oldType().isEmpty())
        return oldType();
    return type();
}

QString AccElement::GetCannotBeCanceledMessage() const
{
    if (isType(this, AccountingType::Storno))
        return QStringLiteral("Eine Stornotransaktion kann nicht storniert werden.\nWenn Sie die ursprüngliche "
                              "Transkation wiederherstellen wollen, erstellen Sie diese bitte neu.");
    if (cancelDateTime().isValid() && !cancelAccElementBillCode().isNull())
        return QStringLiteral("Diese Transaktion kann nicht zwei Mal storniert werden.\nSie wurde bereits in der "
                              "Transaktion ")
            + cancelAccElementBillCode() + QStringLiteral(" am ") + dayText(cancelDateTime())
            + QStringLiteral(" storniert. \nUm eine Stornierung rückgängig zu machen, erstellen Sie die Transaktion "
                             "bitte neu.");
    LOG_ERROR_IN("GetCannotBeCanceledMessage()", QStringLiteral("cancelDateTime or cancelAccElementBillCode was nil"));
    return QStringLiteral("Diese Transaktion kann nicht zwei Mal storniert werden");
}

bool AccElement::MarkCancelled(AccElement *by)
{
    if (isCancelled())
        return false;
    const QDateTime now = AccountingClock::now();
    setIsCancelled(true);
    setCancelAccElementId(by->id());
    setCancelAccElementBillCode(by->billCode());
    setCancelDateTime(now);
    if (!paid()) {
        setPaid(true);
        setPpaidAtDate(now);
    }
    setNote(note() + QStringLiteral("\n\nWurde in der Transaktion ") + by->billCode()
            + QStringLiteral(" storniert! (Datum: ") + germanDateTimeText(now) + QStringLiteral(")"));
    return true;
}

void AccElement::CancelBtnClick()
{
    Accounting::RequestStorno(this);
}

bool AccElement::removeAccountElement()
{
    if (isType(this, AccountingType::Storno)) {
        MessageBox::Show(QStringLiteral("Storno-Transaktionen können nicht gelöscht werden"));
        return false;
    }
    Therapist *t = TherapistManager::currentTherapist;
    const QString code = billCode();
    const bool isLast = t
        && ((t->lastAddedBillCodeSpending && *t->lastAddedBillCodeSpending == code)
            || (t->lastAddedBillCodeEarning && *t->lastAddedBillCodeEarning == code));
    if (!(isLast && brunnelhavenInvoiceId().isEmpty()) && !AppState::tutorialActive && !isTutorialElement()) {
        MessageBox::Show(QStringLiteral("Nur folgende Elemente können gelöscht werden:\n- Die letzte "
                                        "Einnahme/Ausgabe (um Lücken in Referenznummern zu verhinden), wenn kein "
                                        "Barbeleg (Registrierkasse) ausgestellt wurde"),
                         QStringLiteral("Nicht Möglich"));
        return false;
    }

    // The files go with the save that deletes this transaction, not before.
    for (ExternalInvoice *invoice : ExternalInvoices()) {
        const QUrl file = invoice->filePath();
        if (!invoice->removeOnceSaved() && !file.isEmpty()) {
            MessageBox::Show(QStringLiteral("Fehler beim Löschen der Rechnung ") + file.fileName()
                             + QStringLiteral(". Ist sie noch geöffnet?"));
            return false;
        }
    }

    if (t) {
        t->removeFromUniqueCodeLists(code, true);
        if (BillCodeManager *manager = t->billCodePrinter()) {
            if (BillCodeKey *key = manager->FindFormat(code))
                manager->RemoveBillCode(code, key);
        }
        if (t->lastAddedBillCodeSpending == code)
            t->lastAddedBillCodeSpending.reset();
        if (t->lastAddedBillCodeEarning == code)
            t->lastAddedBillCodeEarning.reset();
    }

    Accounting::ResetSessionFinances(this);

    if (t)
        t->removeAccElement(this);
    if (auto error = userData()->deleteObject(this)) {
        LOG_ERROR_E_IN("removeAccountElement", error->description);
        return false;
    }
    return true;
}

void AccElement::GetReceipt()
{
    const Therapist *t = TherapistManager::currentTherapist;
    const BrunnelhavenAuthentication *auth = t ? t->brunnelhavenAuthentication() : nullptr;
    if (auth && auth->activeBrunnelhavenType() == rawValue(BrunnelhavenType::cbird)) {
        CashRegisterBridge::ShowResponseError(ResponseType::NotSupported);
        return;
    }
    if (brunnelhavenInvoiceId().isEmpty() || !CashRegisterBridge::getReceipt)
        return;
    CashRegisterBridge::getReceipt(this, [](ResponseType response) {
        if (response != ResponseType::Worked)
            CashRegisterBridge::ShowResponseError(response);
    });
}

QList<ExternalInvoice *> AccElement::ExternalInvoices()
{
    return externalInvoice();
}

ExternalInvoice *AccElement::GetExternalInvoice(Anonymity anonymity)
{
    const QList<ExternalInvoice *> all = ExternalInvoices();
    const auto kindOf = [](const ExternalInvoice *i) {
        return fromRawValue<Anonymity>(i->anonymity()).value_or(Anonymity::notSet);
    };
    for (ExternalInvoice *i : all) {
        if (kindOf(i) == anonymity)
            return i;
    }
    if (anonymity == Anonymity::notAnonym) {
        for (ExternalInvoice *i : all) {
            if (kindOf(i) == Anonymity::any)
                return i;
        }
    }
    return nullptr;
}

ExternalInvoice *AccElement::GetOrCreateExternalInvoice(Anonymity anonymity)
{
    if (ExternalInvoice *found = GetExternalInvoice(anonymity))
        return found;
    ExternalInvoice *made = ExternalInvoice::create(anonymity);
    addToMany(Keys::externalInvoice, made);
    return made;
}

void AccElement::AddExternalInvoice()
{
    // A cancelled panel removes only a record made here; a file the user
    // attached before stays.
    ExternalInvoice *existing = GetExternalInvoice(Anonymity::any);
    ExternalInvoice *target = existing ? existing : GetOrCreateExternalInvoice(Anonymity::any);
    if (!target->ChooseFile() && !existing)
        target->remove();
    setExternalInvoiceFileName(QStringLiteral(""));
}

void AccElement::RemoveExternalInvoice()
{
    for (ExternalInvoice *invoice : ExternalInvoices()) {
        const QUrl file = invoice->filePath();
        if (!invoice->remove() && !file.isEmpty())
            showOnMain(QStringLiteral("Fehler beim Löschen der Rechnung ") + file.fileName());
    }
}

void AccElement::OpenAnonymExternalInvoice()
{
    if (ExternalInvoice *i = GetExternalInvoice(Anonymity::anonym))
        i->Open();
}

void AccElement::OpenNonAnonymExternalInvoice()
{
    ExternalInvoice *i = GetExternalInvoice(Anonymity::notAnonym);
    if (!i)
        i = GetExternalInvoice(Anonymity::any);
    if (i)
        i->Open();
}

ExternalInvoice *AccElement::shownExternalInvoice()
{
    for (Anonymity a : {Anonymity::notAnonym, Anonymity::any, Anonymity::anonym}) {
        if (ExternalInvoice *i = GetExternalInvoice(a))
            return i;
    }
    return nullptr;
}

std::optional<QString> AccElement::ExternalInvoiceFileName()
{
    const ExternalInvoice *i = shownExternalInvoice();
    return i ? i->invoiceName() : std::nullopt;
}

void AccElement::setExternalInvoiceFileName(const std::optional<QString> &)
{
    didChange(Keys::ExternalInvoiceFileName);
}

QIcon AccElement::ExternalInvoiceFileIcon()
{
    const ExternalInvoice *i = shownExternalInvoice();
    return i ? i->icon() : QIcon();
}

bool AccElement::ExternalInvoiceCreated()
{
    return !ExternalInvoices().isEmpty();
}

bool AccElement::AnonymExternalInvoiceExisting()
{
    return GetExternalInvoice(Anonymity::anonym) != nullptr;
}

bool AccElement::NonAnonymExternalInvoiceExisting()
{
    return GetExternalInvoice(Anonymity::notAnonym) != nullptr;
}
