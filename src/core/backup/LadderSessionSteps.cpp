// Ladder steps on session protocols: box positions to template element ids,
// the eighth long-protocol text, change records and severity check boxes.

#include "backup/LadderSteps.h"

#include "model/Client.h"
#include "model/DatedDiff.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "protocols/ProtocolElementStyle.h"
#include "shell/LogManager.h"
#include "store/Context.h"
#include "shell/SetupProgress.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Old versions kept the box position in the header.
void headersToElementIds(const QList<ProtocolItem *> &items, const QList<std::optional<QString>> &headers,
                         const QString &idPrefix)
{
    static const QRegularExpression position(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    for (ProtocolItem *item : items) {
        const QString header = item->header();
        if (header.isEmpty() || !position.match(header).hasMatch())
            continue;
        bool ok = false;
        const int n = header.toInt(&ok);
        // A position outside the list was never written; such an item stays.
        if (!ok || n < 0 || n >= headers.size())
            continue;
        item->setHeader(headers[n].value_or(QString()));
        item->setXmlElementId(idPrefix + QString::number(n));
    }
}

// The client whose session or anamnesis holds the box.
const Client *ownerOf(const ProtocolItem *item)
{
    if (!item)
        return nullptr;
    if (const Client *c = item->clientProtocolItems())
        return c;
    const Session *s = item->shortProtocolSession();
    if (!s)
        s = item->longProtocolSession();
    return s ? s->client() : nullptr;
}

}

namespace LadderSteps {

bool protocolHeaders(LadderRun &run)
{
    const QList<Client *> clients = run.clients();
    if (std::none_of(clients.begin(), clients.end(), [](const Client *c) { return c->version() < 7; }))
        return true;
    const auto shortHeaders = run.settings->shortProtocolHeaders();
    const auto longHeaders = run.settings->longProtocolHeaders();
    for (Client *c : clients) {
        SetupProgress::keepAnswering();
        if (!run.saveEvery(LadderRun::clientsPerSave))
            return false;
        if (c->version() >= 7)
            continue;
        for (Session *s : c->prop_sessions()) {
            s->setSessionTemplateId(QStringLiteral("Standardsessionv1"));
            headersToElementIds(s->shortProtocols(), shortHeaders, QStringLiteral("Standardv1_S"));
            headersToElementIds(s->longProtocols(), longHeaders, QStringLiteral("Standardv1_L"));
        }
        c->setVersion(7);
    }
    return true;
}

bool eighthLongProtocol(LadderRun &run)
{
    for (Client *c : run.clients()) {
        SetupProgress::keepAnswering();
        if (c->version() >= 9)
            continue;
        for (Session *s : c->prop_sessions()) {
            const QString text = s->longProtocol8();
            if (text.isEmpty())
                continue;
            for (ProtocolItem *item : s->longProtocols())
                if (item->xmlElementId() == QLatin1String("Standardv1_L7"))
                    item->setAttributedContent(RichText::fromPlainText(text));
        }
        c->setVersion(9);
    }
    return true;
}

bool changeRecords(LadderRun &run)
{
    QList<Client *> targets = run.clients();
    targets.removeIf([](const Client *c) { return c->version() >= 13; });
    if (targets.isEmpty())
        return true;
    const QSet<const Client *> clients(targets.cbegin(), targets.cend());
    // Each record is converted on its own, whatever its place in the history.
    // The records are read a slice at a time with their boxes (a few queries
    // per slice, not one per box) and saved after each slice: the history
    // of a large practice is neither read nor written in one go.
    store::Context *context = run.context;
    for (std::optional<qint64> after = 0; after;) {
        QList<qint64> keys;
        after = context->visitRows(DatedDiff::entityName(), {}, *after, LadderRun::recordsPerSave,
                                   [&](const store::Context::RowValues &row) { keys.append(row.key()); });
        const QList<store::ManagedObject *> records = context->objectsWithIDs(DatedDiff::entityName(), keys);
        context->prefetchToOne(records, DatedDiff::Keys::diffProtocolItem.name());
        for (store::ManagedObject *record : records) {
            SetupProgress::keepAnswering();
            auto *d = static_cast<DatedDiff *>(record);
            if (!clients.contains(ownerOf(d->diffProtocolItem())))
                continue;
            const QVariant date = d->value(DatedDiff::Keys::diffDate.name());
            const QVariant diff = d->value(DatedDiff::Keys::crushedDiff.name());
            // Converted already (by a slice of a try that was cut short):
            // its values are in the new fields, the old ones are empty.
            const bool noDate = !date.isValid() || (date.metaType().id() == QMetaType::QDateTime && !date.toDateTime().isValid());
            const bool noDiff = !diff.isValid() || (diff.metaType().id() == QMetaType::QString && diff.toString().isEmpty());
            if (noDate && noDiff)
                continue;
            // As older versions left them: a value of another kind counts as none.
            d->setDiffDatev2(date.metaType().id() == QMetaType::QDateTime ? date.toDateTime() : QDateTime());
            d->setCrushedDiffv2(diff.metaType().id() == QMetaType::QString ? diff.toString() : QString());
            d->set(DatedDiff::Keys::diffDate, QDateTime());
            d->set(DatedDiff::Keys::crushedDiff, QString());
        }
        if (!run.save())
            return false;
    }
    for (Client *c : std::as_const(targets))
        c->setVersion(13);
    return true;
}

bool severityCheckBoxes(LadderRun &run)
{
    static const QRegularExpression severity(QRegularExpression::anchoredPattern(QStringLiteral("Schweregrad ([1-5])")));
    for (Client *c : run.clients()) {
        SetupProgress::keepAnswering();
        if (c->version() >= 15)
            continue;
        for (Session *s : c->prop_sessions()) {
            QList<ProtocolItem *> items = s->shortProtocols();
            const QList<ProtocolItem *> before = items;
            for (const ProtocolItem *item : before) {
                if (item->xmlElementId() != QLatin1String("QUELBv4_S3"))
                    continue;
                const auto match = severity.match(item->content());
                if (!match.hasMatch())
                    continue;
                const ProtocolElementStyle style(QStringLiteral("ProtocolElementStyle"), item->content(),
                                                 QStringLiteral("QUELBv4_S3v2.") + match.captured(1),
                                                 QStringLiteral("CheckBox"));
                ProtocolItem *box = ProtocolItem::create({}, style);
                box->setBool_(true);
                items.append(box);
            }
            if (items.size() != before.size())
                s->setShortProtocols(items);
        }
        c->setVersion(15);
    }
    return true;
}

}
