/*
 * Turns a client's records into the plain values of a profile view: time line rows, counts, chart
 * points, template choices, link texts and messages. ClientSessionTransactions comes first,
 * because its list is the input for both chronProfileList and financeCounts. Each row keeps a raw
 * pointer to its record together with a type tag, and runAction later uses that tag to get back to
 * the concrete class. The functions keep no state between calls, so a result shows the records as
 * they were when it was built.
 */
#include "clients/ClientProfileData.h"

#include "model/AccElement.h"
#include "accounting/Accounting.h"
#include "account/SVServer.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/ClientSortOrder.h"
#include "model/Diagnostic.h"
#include "model/Goal.h"
#include "model/Medic.h"
#include "model/PIDEntry.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/Template.h"
#include "shell/LogManager.h"
#include "store/Context.h"

#include <algorithm>

namespace {

// These overloads let element() read records whose getters return either a QString or an optional
// one; an absent text becomes a null QString.
QString plain(const QString &text)
{
    return text;
}
QString plain(const std::optional<QString> &text)
{
    return text.value_or(QString());
}
// A plain QString always gives an optional that holds a value, even for an empty text, so
// runAction treats that button as present.
std::optional<QString> optionalText(const QString &text)
{
    return text;
}
std::optional<QString> optionalText(const std::optional<QString> &text)
{
    return text;
}

// The record classes need only the same getter names here, not a common interface for them. `type`
// must name the class R, since runAction later casts on the tag alone.
template<class R>
ChronProfileElement element(R *record, ChronProfileEventTypeEnum type)
{
    ChronProfileElement e;
    e.type = type;
    e.record = record;
    e.informationPrim = plain(record->informationPrim());
    e.informationSec = plain(record->informationSec());
    e.actionText1 = optionalText(record->actionText1());
    e.actionText2 = optionalText(record->actionText2());
    e.dateCreation = record->dateCreation();
    e.search = record->search();
    return e;
}

template<class R>
void run(store::ManagedObject *record, int which)
{
    // The cast is unchecked and relies on the tag set in element(). Every `which` other than 1
    // runs the second action.
    auto *r = static_cast<R *>(record);
    if (which == 1)
        r->action1();
    else
        r->action2();
}

}

void ChronProfileElement::runAction(int which) const
{
    // The texts decide as they were read when the row was built, not as the record would answer
    // now. isDeleted() is asked of the record itself, so the object must still exist when a row is
    // used.
    if (!record || record->isDeleted() || (which == 1 ? !actionText1 : !actionText2))
        return;
    switch (type) {
    case ChronProfileEventTypeEnum::session: run<Session>(record, which); break;
    case ChronProfileEventTypeEnum::accElement: run<AccElement>(record, which); break;
    case ChronProfileEventTypeEnum::clientEvent: run<ClientEvent>(record, which); break;
    case ChronProfileEventTypeEnum::goal: run<Goal>(record, which); break;
    case ChronProfileEventTypeEnum::diagnostic: run<Diagnostic>(record, which); break;
    case ChronProfileEventTypeEnum::medic: run<Medic>(record, which); break;
    case ChronProfileEventTypeEnum::client: run<Client>(record, which); break;
    }
}

bool ChronProfileFilter::kindShown(ChronProfileEventTypeEnum type) const
{
    switch (type) {
    case ChronProfileEventTypeEnum::accElement: return showAccElement;
    case ChronProfileEventTypeEnum::clientEvent: return showEvents;
    case ChronProfileEventTypeEnum::session: return showSessions;
    case ChronProfileEventTypeEnum::goal: return showGoals;
    case ChronProfileEventTypeEnum::diagnostic: return showICD10;
    case ChronProfileEventTypeEnum::medic: return showMedics;
    case ChronProfileEventTypeEnum::client: return true;
    }
    // Reached only for a value that none of the cases names; such a row is shown rather than
    // hidden.
    return true;
}

bool ChronProfileFilter::searchMatches(const ChronProfileElement &element) const
{
    if (search.isEmpty())
        return true;
    // With a search text set, an element whose search list is empty never matches and drops out.
    return std::any_of(element.search.begin(), element.search.end(),
                       [this](const QString &text) { return text.contains(search, Qt::CaseInsensitive); });
}

namespace ClientProfile {

QList<AccElement *> ClientSessionTransactions(const Client *client, const Therapist *therapist)
{
    QList<AccElement *> out;
    if (!client || !therapist)
        return out;
    // Only a null id stops here; an id that is empty but not null still goes to the fetch.
    const QString id = client->id();
    if (id.isNull())
        return out;
    const QString sessionBill = AccountingTypes::rawValue(AccountingType::SessionBill);
    // The client's transactions looked up by its id, not found among all of
    // the practice's; the therapist's earnings among them, by reference number.
    const auto found = client->context()->fetchEqual(AccElement::entityName(), AccElement::Keys::sourceId, id);
    // A failed fetch looks to the caller just like a client without transactions; only the log
    // tells them apart.
    if (!found) {
        LOG_ERROR_E_IN("ClientSessionTransactions()", found.error().description);
        return out;
    }
    for (store::ManagedObject *o : *found) {
        auto *t = static_cast<AccElement *>(o);
        // The source id alone does not suffice: other types and other therapists' records are
        // dropped here. The therapist is compared by address, so the argument must be the very
        // object the records refer to.
        if (t->type() == sessionBill && t->aTherapist() == therapist)
            out.append(t);
    }
    // Transactions with equal bill codes keep the order in which the fetch returned them.
    std::stable_sort(out.begin(), out.end(), [](const AccElement *a, const AccElement *b) {
        return ClientSortOrder::compareText(a->billCode(), b->billCode()) < 0;
    });
    return out;
}

QList<ChronProfileElement> chronProfileList(Client *client, const QList<AccElement *> &transactions)
{
    QList<ChronProfileElement> out;
    if (!client)
        return out;
    // The order of these appends decides ties in the stable sort below: a client and a session
    // created at the same instant list the client first.
    out.append(element(client, ChronProfileEventTypeEnum::client));
    for (Session *s : client->prop_sessions())
        out.append(element(s, ChronProfileEventTypeEnum::session));
    for (AccElement *t : transactions)
        out.append(element(t, ChronProfileEventTypeEnum::accElement));
    for (Diagnostic *d : client->prop_diagnostics())
        out.append(element(d, ChronProfileEventTypeEnum::diagnostic));
    for (Goal *g : client->prop_goals())
        out.append(element(g, ChronProfileEventTypeEnum::goal));
    for (Medic *m : client->prop_medics())
        out.append(element(m, ChronProfileEventTypeEnum::medic));
    for (ClientEvent *e : client->prop_eventLogs())
        out.append(element(e, ChronProfileEventTypeEnum::clientEvent));
    std::stable_sort(out.begin(), out.end(), [](const ChronProfileElement &a, const ChronProfileElement &b) {
        return ClientSortOrder::earlierDate(a.dateCreation, b.dateCreation);
    });
    return out;
}

FinanceCounts financeCounts(const Client *client, const QList<AccElement *> &transactions)
{
    FinanceCounts counts;
    // Counted before the client check, so unpaid transactions show up even when there is no
    // client.
    for (const AccElement *t : transactions)
        counts.unpaid += t->paid() ? 0 : 1;
    if (!client)
        return counts;
    for (const Session *s : client->prop_sessions()) {
        // The two session counts are independent: an unbilled session that is also ignored in
        // finance raises both.
        counts.unbilled += s->billWritten() ? 0 : 1;
        counts.ignored += s->ignoreInFinance() ? 1 : 0;
    }
    return counts;
}

PIDChartData pidChartData(const Client *client)
{
    PIDChartData data;
    if (!client)
        return data;
    QList<PIDEntry *> entries = client->PIDEntries();
    // Ascending `nr` depends on PIDEntries() delivering the highest first. The reversal works on
    // the local list.
    std::reverse(entries.begin(), entries.end());
    // Tested before anything is stored, so with two entries `data.entries` stays empty and
    // enoughEntries() answers false.
    if (entries.size() < PIDChartData::minimumEntries)
        return data;
    data.entries = entries;
    for (const PIDEntry *entry : entries) {
        const QList<std::optional<QString>> values = {entry->protocol1(), entry->protocol2(), entry->protocol3(),
                                                      entry->protocol4()};
        double sum = 0;
        // A value counts as present when the optional holds one, even an empty text. An entry with
        // only protocol1 and protocol3 appends 1, 0, 1, 0 to charts 0 to 3 and 2 to chart 4. Every
        // chart gains one number per entry, so position k in each belongs to entries[k].
        for (int i = 0; i < values.size(); ++i) {
            const double present = values.at(i) ? 1 : 0;
            data.values[i].append(present);
            sum += present;
        }
        data.values[4].append(sum);
    }
    return data;
}

GradeChartData gradeChartData(Client *client, int xAxisMode)
{
    GradeChartData data;
    if (!client)
        return data;
    const QList<Session *> sessions = client->prop_sessions();
    // The minimum applies to all sessions, before the undated ones are left out below.
    if (sessions.size() < GradeChartData::minimumSessions)
        return data;
    for (Session *s : sessions) {
        // The index is the number of sessions taken so far, which gives 0, 1, 2 in the order of
        // prop_sessions(); nothing is sorted here.
        double x = data.sessions.size();
        if (xAxisMode == 0) {
            const QDateTime date = s->prop_dateTime();
            // Skipping before the session is appended keeps `sessions` and the three lines equally
            // long, so a point's index still finds its session.
            if (!date.isValid())
                continue;
            x = double(date.toMSecsSinceEpoch());
        }
        data.sessions.append(s);
        const double grades[GradeChartData::lineCount] = {double(s->prop_grade1()), double(s->prop_grade2()),
                                                          double(s->prop_grade3())};
        for (int line = 0; line < GradeChartData::lineCount; ++line)
            data.lines[line].append(QPointF(x, grades[line]));
    }
    return data;
}

QString anamneseTabname(const Therapist *therapist)
{
    const QString fallback = QStringLiteral("Anamnese");
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    if (!settings || !settings->templateLibrary().anamneseTemplate)
        return fallback;
    const Template::Groups &groups = settings->templateLibrary().anamneseTemplate->protocolStyles();
    // Only a missing name leads to the fallback; a name that is present but empty is returned as
    // it is.
    if (groups.isEmpty() || !groups.first() || !groups.first()->name())
        return fallback;
    return *groups.first()->name();
}

QStringList invoiceTeamplates(const QStringList &templateFileNames)
{
    return QStringList{alwaysActiveTemplateEntry, defaultTemplateEntry} + templateFileNames;
}

QString invoiceTemplateEntry(const Client *client)
{
    // Reverses storedInvoiceTemplate: null stands for the always active template, the marker for
    // the default one, and any other text is taken as a file name.
    const QString stored = client ? client->defaultInvoiceTemplateFileName() : QString();
    if (stored.isNull())
        return alwaysActiveTemplateEntry;
    if (stored == Client::defaultTemplateMarker)
        return defaultTemplateEntry;
    return stored;
}

QString storedInvoiceTemplate(const std::optional<QString> &entry)
{
    // The result must be null and not merely empty, because invoiceTemplateEntry recognises this
    // choice by isNull(). "Standardvorlage" is stored as the marker and read back as
    // "Standardvorlage".
    if (!entry || *entry == alwaysActiveTemplateEntry)
        return QString();
    if (*entry == defaultTemplateEntry)
        return Client::defaultTemplateMarker;
    return *entry;
}

QString onlineSessionClientLink(const QString &baseAddress, const QString &accessCode, const QString &callId)
{
    // Nothing is inserted between the base address and the path, so `baseAddress` has to bring its
    // own trailing slash.
    return baseAddress + QStringLiteral("connect/index.php?clientId=")
        + QString::fromLatin1(SVServer::PercentEncode(accessCode)) + QStringLiteral("&callId=") + callId;
}

QString onlineSessionTherapistLink(const QString &baseAddress, const QString &accessCode)
{
    return baseAddress + QStringLiteral("connect/index.php?clientId=")
        + QString::fromLatin1(SVServer::PercentEncode(accessCode)) + QStringLiteral("&login=2");
}

std::optional<QString> sessionCreatorMessage(const std::optional<QString> &result)
{
    // An optional without a value equals none of these texts, so an undecoded reply falls through
    // to the last message with "-" in the brackets. The comparison is exact; a reply "timeout"
    // ends in "(timeout)".
    if (result == QStringLiteral("success"))
        return std::nullopt;
    if (result == QStringLiteral("clientID too short"))
        return QStringLiteral("Der Zugangscode ist zu kurz");
    if (result == QStringLiteral("clientID unallowed characters"))
        return QStringLiteral("Der Zugangscode enthält unerlaubte Zeichen");
    return QStringLiteral("Es ist ein unbekannter Fehler aufgetreten (") + result.value_or(QStringLiteral("-"))
        + QStringLiteral(")");
}

}
