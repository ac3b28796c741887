/*
 * Turns a cash receipt request into a JSON file in the folder that the cbird register watches.
 * CreateInvoice has the request built for a transaction, WriteInvoice converts it through
 * CreateCBirdInvoice and finds the folder with cbirdWatchPath, and WriteReceiptFile publishes the
 * text there. A stage that fails hands back false or no value, which ends the chain before a
 * receipt appears under its final name. The folder follows from the therapist currently logged in,
 * not from the transaction passed in.
 */
#include "finances/CBird.h"

#include "model/AccElement.h"
#include "finances/HelloCash.h"
#include "model/BrunnelhavenAuthentication.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "shell/LogManager.h"

#include <brunnelhaven/RequestData.h>
#include <brunnelhaven/RequestRecords.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>

QByteArray CBirdInvoieObject::toJson() const
{
    QJsonArray lines;
    for (const CBirdInvoiePositionen &p : positionen) {
        QJsonObject line{{QStringLiteral("bezeichnung"), p.bezeichnung}};
        // The test is for presence, not for zero: a quantity, price or tax rate of 0 is still
        // written as 0.
        if (p.menge)
            line.insert(QStringLiteral("menge"), *p.menge);
        if (p.einzelpreis)
            line.insert(QStringLiteral("einzelpreis"), *p.einzelpreis);
        if (p.ust)
            line.insert(QStringLiteral("ust"), *p.ust);
        lines.append(line);
    }
    const QJsonObject object{{QStringLiteral("zahlungsmittel"), zahlungsmittel}, {QStringLiteral("positionen"), lines}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QString> CBird::cbirdWatchPath()
{
    const Therapist *t = TherapistManager::currentTherapist;
    const BrunnelhavenAuthentication *record = t ? t->brunnelhavenAuthentication() : nullptr;
    if (!record)
        return std::nullopt;
    // For a cbird register this field holds the register number; FinancePreferences::connectCbird
    // stores it there.
    const QString number = record->helloCashAuthenticationString();
    // The number names one folder below "cbirdWatch" and nothing else.
    if (number.isEmpty() || number == QStringLiteral(".") || number == QStringLiteral("..")
        || number.contains(QLatin1Char('/')) || number.contains(QLatin1Char('\\')) || number.contains(QChar(0))) {
        return std::nullopt;
    }
    const QString path = QDir::home().filePath(QStringLiteral("cbirdWatch/") + number);
    // A folder that could not be made is logged and its path still returned; the write then fails
    // when the temporary file cannot be opened.
    if (!QDir().exists(path) && !QDir().mkpath(path))
        LOG_ERROR_E_IN("cbirdWatchPath", QStringLiteral("Der Ordner konnte nicht erstellt werden: ") + logName(path));
    return path;
}

std::optional<qint64> CBird::Cents(double price)
{
    if (!std::isfinite(price))
        return std::nullopt;
    // The shortest decimal text reads back as the price; cutting that text's
    // digits keeps 80.35 at 8035 where price × 100 gives 8034.999….
    QString text = QString::number(price, 'f', QLocale::FloatingPointShortest);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? text : text.left(point);
    QString fraction = point < 0 ? QString() : text.mid(point + 1);
    fraction = (fraction + QStringLiteral("00")).left(2);
    bool ok = false;
    const qint64 cents = (whole + fraction).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return negative ? -cents : cents;
}

// One price without a cent value drops the whole receipt, so no file can lack a line. The bill
// code is put in brackets behind each item name.
std::optional<CBirdInvoieObject> CBird::CreateCBirdInvoice(const HelloCashCreateInvoiceRequestData &request,
                                                           const AccElement *accElement)
{
    const QString code = accElement ? accElement->billCode() : QString();
    CBirdInvoieObject object{QStringLiteral("Bar"), {}};
    for (const auto &line : request.items()) {
        const std::optional<qint64> cents = Cents(line->item_price());
        if (!cents)
            return std::nullopt;
        object.positionen.append({line->item_name() + QStringLiteral(" (") + code + QStringLiteral(")"),
                                  line->item_quantity(), *cents, line->item_taxRate()});
    }
    return object;
}

bool CBird::WriteReceiptFile(const QString &folder, const QByteArray &json, const QDateTime &now)
{
    // The temporary file lies in the target folder because a rename cannot cross file systems. The
    // final name thus appears with the complete text behind it.
    QTemporaryFile temp(QDir(folder).filePath(QStringLiteral(".receipt-XXXXXX")));
    temp.setAutoRemove(true);
    // A short write counts as a failure, and the flush brings out errors that buffering would hide
    // until later.
    if (!temp.open() || temp.write(json) != json.size() || !temp.flush()) {
        LOG_ERROR_E_IN("CreateInvoice(accElement:)", temp.errorString());
        return false;
    }
    temp.close();
    const QString day = QLocale(QLocale::German, QLocale::Germany).toString(now.date(), QStringLiteral("yyyy-MM-dd"));
    // Rounds to the nearest second: 1700000000600 ms gives 1700000001.
    const qint64 seconds = std::llrint(double(now.toMSecsSinceEpoch()) / 1000.0);
    const QByteArray from = QFile::encodeName(temp.fileName());
    for (qint64 s = seconds; s < seconds + 3600; ++s) {
        const QString name = day + QLatin1Char('-') + QString::number(s) + QStringLiteral(".json");
        const QByteArray to = QFile::encodeName(QDir(folder).filePath(name));
        // The kernel checks for the name and renames in one step, so a file created in between
        // cannot be overwritten.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            temp.setAutoRemove(false);
            return true;
        }
        // Only a taken name is worth another try; other errors would meet the next name as well.
        // The temporary file is removed on return.
        if (errno != EEXIST) {
            LOG_ERROR_E_IN("CreateInvoice(accElement:)", QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    LOG_ERROR_IN("CreateInvoice(accElement:)", QStringLiteral("Kein freier Dateiname im Ordner ") + logName(folder));
    return false;
}

bool CBird::CreateInvoice(AccElement *accElement)
{
    HelloCashRequestDataCreator creator;
    const std::optional<RequestData> request =
        creator.CreateRequestData(accElement, accElement ? accElement->prop_billedSessions() : QList<Session *>{});
    return request && WriteInvoice(*request, accElement);
}

bool CBird::WriteInvoice(const RequestData &request, const AccElement *accElement)
{
    // A request that carries another kind of payload yields no receipt.
    const auto *payload = dynamic_cast<const HelloCashCreateInvoiceRequestData *>(request.requestDataObject().get());
    if (!payload)
        return false;
    const std::optional<CBirdInvoieObject> invoice = CreateCBirdInvoice(*payload, accElement);
    if (!invoice) {
        LOG_ERROR_IN("CreateInvoice(accElement:)", QStringLiteral("Ein Preis hat keinen gültigen Centbetrag"));
        return false;
    }
    const std::optional<QString> folder = cbirdWatchPath();
    if (!folder)
        return false;
    return WriteReceiptFile(*folder, invoice->toJson(), QDateTime::currentDateTime());
}
