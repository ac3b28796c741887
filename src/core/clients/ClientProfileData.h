#pragma once
// What the client profile screen shows of one client, computed from the
// records without widgets: the time line of the chronological profile, the
// finance counts, the points of the PID and grade charts, the invoice
// template choice and the online-session links. The screen builds these once
// per shown client and again when that client's records change, never on
// every read.

#include "model/ChronProfileEventType.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class AccElement;
class Client;
class PIDEntry;
class Session;
class Therapist;

namespace store {
class ManagedObject;
}

// One row of the chronological profile, with the texts read once.
struct ChronProfileElement
{
    ChronProfileEventTypeEnum type = ChronProfileEventTypeEnum::client;
    store::ManagedObject *record = nullptr;
    QString informationPrim;
    QString informationSec;
    std::optional<QString> actionText1;
    std::optional<QString> actionText2;
    QDateTime dateCreation;
    QStringList search;

    // The row's buttons (1 or 2); does nothing for a button the row lacks.
    void runAction(int which) const;
};

// Which kinds the chronological profile shows, and its search text. The
// client's own element has no flag; the search applies to every element.
struct ChronProfileFilter
{
    bool showAccElement = true;
    bool showEvents = true;
    bool showSessions = true;
    bool showGoals = true;
    bool showICD10 = true;
    bool showMedics = true;
    QString search;

    bool kindShown(ChronProfileEventTypeEnum type) const;
    // Any text of the element's search list contains the search,
    // case-insensitive; an empty search matches everything.
    bool searchMatches(const ChronProfileElement &element) const;
    bool accepts(const ChronProfileElement &element) const { return kindShown(element.type) && searchMatches(element); }
};

struct FinanceCounts
{
    qint64 unpaid = 0;
    qint64 unbilled = 0;
    qint64 ignored = 0;
};

// The PID entries in ascending `nr` and their values per chart: charts 0 to 3
// one per value (1 present, 0 absent), chart 4 the sum.
struct PIDChartData
{
    static constexpr int chartCount = 5;
    static constexpr int minimumEntries = 3;
    QList<PIDEntry *> entries;
    std::array<QList<double>, chartCount> values;
    // Fewer than three entries draw nothing.
    bool enoughEntries() const { return entries.size() >= minimumEntries; }
};

// The three grade lines. In index mode x is 0, 1, 2, ...; in date mode x is
// the session date in milliseconds since 1970 (UTC) and sessions without a
// date are left out. `sessions[i]` stands behind point i of every line.
struct GradeChartData
{
    static constexpr int lineCount = 3;
    static constexpr int minimumSessions = 2;
    QList<Session *> sessions;
    std::array<QList<QPointF>, lineCount> lines;
    bool enoughSessions() const { return !sessions.isEmpty(); }
};

namespace ClientProfile {

// The therapist's transactions of type "Sessiontransaktion" billed to the
// client, in the therapist's order; empty without a client.
QList<AccElement *> ClientSessionTransactions(const Client *client, const Therapist *therapist);

// The client, its sessions, `transactions`, diagnoses, goals, medications and
// events, ordered by creation time (stable; a missing time last).
QList<ChronProfileElement> chronProfileList(Client *client, const QList<AccElement *> &transactions);

FinanceCounts financeCounts(const Client *client, const QList<AccElement *> &transactions);

PIDChartData pidChartData(const Client *client);

// `xAxisMode` 0: dates; any other value: index.
GradeChartData gradeChartData(Client *client, int xAxisMode);

// "Anamnese" unless the therapist's anamnesis template's first group has a name.
QString anamneseTabname(const Therapist *therapist);

// The invoice template pop-up: the fixed entries, then the template files.
inline const QString alwaysActiveTemplateEntry = QStringLiteral("Immer aktive Vorlage");
inline const QString defaultTemplateEntry = QStringLiteral("Standardvorlage");
QStringList invoiceTeamplates(const QStringList &templateFileNames);
QString invoiceTemplateEntry(const Client *client);
// What the client stores for a chosen entry (none for "Immer aktive Vorlage").
QString storedInvoiceTemplate(const std::optional<QString> &entry);

// The online-session links; the access code is percent-encoded as a query
// value.
QString onlineSessionClientLink(const QString &baseAddress, const QString &accessCode, const QString &callId);
QString onlineSessionTherapistLink(const QString &baseAddress, const QString &accessCode);
// The message for a session-creator reply; none for "success". `result` is
// none when no reply could be decoded.
std::optional<QString> sessionCreatorMessage(const std::optional<QString> &result);

}
