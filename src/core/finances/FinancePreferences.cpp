/*
 * Carries out the actions of the finance settings: custom transaction types, connecting and
 * disconnecting a cash register, and the switches for test mode and custom invoices. A therapist
 * has one register record at a time; both connect functions ask refuseSecondRegister first, and
 * disconnectRegister makes room for another. Config holds the running program's copy of the
 * switches, so a changed setting takes effect there through testModeChanged or
 * customInvoicesChanged, which are to be called after the setting has its new value.
 */
#include "finances/FinancePreferences.h"

#include "model/AccElement.h"
#include "finances/BrunnelhavenManager.h"
#include "finances/HelloCash.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/CoreDataManager.h"
#include "model/CustomAccElementType.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"
#include "shell/MessageBox.h"
#include "shell/Paths.h"
#include "shell/UserNotification.h"
#include "store/Context.h"

#include <brunnelhaven/Config.h>
#include <brunnelhaven/HelloCashRequest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include <limits>

namespace FinancePreferences {

namespace {

// A missing key gives an empty text, which accountQuestion relies on to leave out the domain.
QString setting(const QString &key)
{
    return QSettings(Paths::userSettingsFile(), QSettings::IniFormat).value(key).toString().trimmed();
}

void deleteRecord(store::ManagedObject *record)
{
    if (auto error = CoreDataManager::shared().contextUserData()->deleteObject(record))
        LOG_ERROR_E_IN("deleteRecord", error->description);
}

// The link set on the therapist is what refuseSecondRegister tests. The type decides what
// `authentication` means: connectHelloCash passes 1 with its token text, connectCbird passes 2
// with the register number.
BrunnelhavenAuthentication *createRegisterRecord(Therapist *therapist, qint32 type, const QString &authentication)
{
    auto *record = CoreDataManager::shared().contextUserData()->insert<BrunnelhavenAuthentication>();
    record->setActiveBrunnelhavenType(type);
    record->setHelloCashAuthenticationString(authentication);
    therapist->setBrunnelhavenAuthentication(record);
    return record;
}

}

// Reads an optional sign and the digits after leading blanks and ignores the rest: " -12a" gives
// -12, "abc" gives 0. Values beyond 32 bits end at the nearest limit.
qint32 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // The limit is 2147483648, one above the largest qint32, so that -2147483648 can still be
        // read. For "99999999999" the loop stops at 9999999999, long before qint64 could overflow,
        // and the clamp makes it 2147483647.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            break; // the rest cannot bring it back into range
    }
    value = negative ? -value : value;
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

// The kind of the value carries the meaning: an empty field becomes the text "-", which
// addCustomType stores as no code, while other input becomes an integer, 0 included.
QVariant codeValue(const QString &codeField)
{
    if (codeField.isEmpty())
        return QStringLiteral("-");
    return leadingInteger(codeField);
}

// Expects the name first and the code second in `values`. The record already exists when this is
// called; it is filled in and listed here, or deleted when its name is taken. Names are compared
// exactly, so a difference in case makes a new type.
bool addCustomType(Settings *settings, store::ManagedObject *record, const QVariantList &values)
{
    auto *type = dynamic_cast<CustomAccElementType *>(record);
    if (!type || !settings || values.isEmpty())
        return false;
    const QString name = values.first().toString();
    QList<CustomAccElementType *> types = settings->prop_customAccElementTypes();
    for (const CustomAccElementType *existing : types) {
        if (existing->name() == name) {
            MessageBox::Show(QStringLiteral("Ein Transaktionstyp mit diesem Namen ist bereits vorhanden"),
                             QStringLiteral("Fehler"));
            // The sheet made the record for this name; refused, it must not stay.
            deleteRecord(type);
            return false;
        }
    }
    type->setName(name);
    // A missing second value reads as an invalid QVariant and so also ends as no code.
    const QVariant code = values.value(1);
    if (code.typeId() == QMetaType::Int || code.typeId() == QMetaType::LongLong)
        type->setCode(code.toLongLong());
    else
        type->setCode(std::nullopt);
    types.append(type);
    settings->setProp_customAccElementTypes(types);
    CoreDataManager::shared().SaveData();
    return true;
}

// `row` counts in the order of prop_customAccElementTypes, so the caller's list must show the same
// order. With three types, rows 0 to 2 are accepted.
bool removeCustomType(Settings *settings, int row)
{
    if (!settings || row < 0)
        return false;
    QList<CustomAccElementType *> types = settings->prop_customAccElementTypes();
    if (row >= types.size())
        return false;
    types.removeAt(row);
    settings->setProp_customAccElementTypes(types);
    CoreDataManager::shared().SaveData();
    return true;
}

// True means refused, with the user already told. A missing therapist gives false, which is why
// the callers test for that themselves.
bool refuseSecondRegister(const Therapist *therapist)
{
    if (!therapist || !therapist->brunnelhavenAuthentication())
        return false;
    MessageBox::Show(QStringLiteral("Es wurde bereits eine andere Registrierkasse aktiviert"));
    return true;
}

// The register record is created in the callback, once the service has accepted the token.
// `loading` gets true before the check and false at the end of the callback, on success and
// failure alike; a call refused at the top does not touch it.
void connectHelloCash(Therapist *therapist, const QString &token, std::function<void(bool)> loading)
{
    if (!therapist || refuseSecondRegister(therapist))
        return;
    if (loading)
        loading(true);
    auto provider = std::make_shared<HelloCash>();
    // Verify is handed just the callback, so the token has to be in Config before it is called.
    Config::AuthenticaterToken = std::make_shared<HelloCashAuthenticator>(HelloCashAuthenticator::ApiToken{token});
    Therapist *who = therapist;
    HelloCashAuthenticationVerifier::Verify([who, provider, loading](std::shared_ptr<ResponseRecord>, ResponseType code) {
        if (code != ResponseType::Worked) {
            BrunnelhavenManager::ShowResponseError(code);
            // After the result's own notice, which is queued as well.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] { UserNotification::NewNotify(QStringLiteral("Fehler"), accountQuestion(), UserNotification::categories::warn); },
                Qt::QueuedConnection);
        } else {
            UserNotification::NewNotify(QStringLiteral("Erfolgreich"), QStringLiteral("Verbindung zu HelloCash war erfolgreich."),
                                        UserNotification::categories::info);
            // The therapist may have logged out while the check ran.
            if (who == TherapistManager::currentTherapist && !who->brunnelhavenAuthentication()
                && Config::AuthenticaterToken) {
                // The record is looked for again above because another register may have been
                // connected while the check ran.
                createRegisterRecord(who, 1, Config::AuthenticaterToken->GetAuthenticationString());
                BrunnelhavenManager::activeBrunnelhavenObject = provider;
            }
        }
        if (loading)
            loading(false);
    });
}

// Admits no slash, backslash or dot, so an accepted number stays a single folder name, as
// CBird::cbirdWatchPath requires.
bool isValidCbirdNumber(const QString &number)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(number).hasMatch();
}

bool connectCbird(Therapist *therapist, const std::optional<QString> &number)
{
    if (!therapist || refuseSecondRegister(therapist))
        return false;
    if (!number || number->isEmpty()) {
        MessageBox::Show(QStringLiteral("Die Kassennummer muss angegeben werden."));
        return false;
    }
    if (!isValidCbirdNumber(*number)) {
        MessageBox::Show(QStringLiteral("Die Kassennummer ist ungültig."));
        return false;
    }
    Settings *settings = therapist->settings();
    // Test mode is switched off in Config and in the settings together. If Config alone stayed on,
    // the next testModeChanged would take it for leaving test mode and ask about resetting
    // payments.
    Config::TestMode = false;
    Config::UseCustomInvoices = settings && settings->brunnelhavenUseCustomInvoices();
    if (settings)
        settings->setBrunnelhavenTestmode(false);
    createRegisterRecord(therapist, 2, *number);
    return true;
}

void disconnectRegister(Therapist *therapist)
{
    BrunnelhavenAuthentication *record = therapist ? therapist->brunnelhavenAuthentication() : nullptr;
    if (!record)
        return;
    deleteRecord(record);
    BrunnelhavenManager::activeBrunnelhavenObject.reset();
}

// Recognises the end of test mode by comparing the old value, still in Config, with the new one in
// the settings. Switching it on just copies the value.
void testModeChanged(Therapist *therapist)
{
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    if (!settings)
        return;
    if (Config::TestMode && !settings->brunnelhavenTestmode()) {
        // Only receipts issued in test mode are void; a bank transfer marked
        // meanwhile keeps its payment.
        QList<AccElement *> receipted;
        // Earnings and spendings are kept in separate lists, and receipts from either can be
        // affected.
        for (const QList<AccElement *> &list : {therapist->prop_accElements(), therapist->prop_accElementsSpendings()})
            for (AccElement *e : list)
                if (e->brunnelhavenTestModeCreated() && !e->brunnelhavenInvoiceId().isEmpty())
                    receipted << e;
        const bool reset = MessageBox::Question(
            QStringLiteral("Soll der Bezahlstatus von allen Transaktionen, welche im Testmodus als bezahlt markiert wurden "
                           "zurückgesetzt werden? Dies betrifft ")
                + QString::number(receipted.size()) + QStringLiteral(" Transaktionen."),
            QStringLiteral("Bezahlstatus zurücksetzten"));
        if (reset) {
            // Invoice id and test mark go together with the payment, so the transaction counts as
            // open and is not collected here again. If the user declines, all of these stay as
            // they are.
            for (AccElement *e : receipted) {
                e->setPaymentMethod(std::nullopt);
                e->setPaidAtDate(QDateTime());
                e->setPpaid(false);
                e->setBrunnelhavenInvoiceId(QString());
                e->setBrunnelhavenTestModeCreated(false);
            }
        }
    }
    // Must come last, since the comparison above needs the old value. The mode changes whatever
    // the user answered.
    Config::TestMode = settings->brunnelhavenTestmode();
}

void customInvoicesChanged(const Therapist *therapist)
{
    if (const Settings *settings = therapist ? therapist->settings() : nullptr)
        Config::UseCustomInvoices = settings->brunnelhavenUseCustomInvoices();
}

QString helloCashWebDomain()
{
    return setting(QStringLiteral("server/helloCashWebDomain"));
}

QString helpAddress(const QString &key)
{
    return setting(QStringLiteral("help/") + key);
}

QString accountQuestion()
{
    const QString domain = helloCashWebDomain();
    return QStringLiteral("Haben Sie bereits ein Konto bei HelloCash")
           + (domain.isEmpty() ? QString() : QStringLiteral(" (") + domain + QStringLiteral(")"))
           + QStringLiteral(" erstellt?");
}

}
