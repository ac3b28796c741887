// ExcelExportBaseObj: the placeholders of the client a document is about.

#include "documents/ExcelExportBaseObj.h"

#include "exports/ExportProtocolRtf.h"
#include "model/Client.h"
#include "model/ClientEvent.h"
#include "model/Goal.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/Session.h"
#include "shell/Extensions.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The same dashes MaskFields writes, so hidden client-wide texts look like hidden personal ones.
const QString masked = QStringLiteral("-------");

// Takes the calendar day as the value holds it, without a time zone conversion. An invalid date
// gives an empty text.
QString plainDate(const QDateTime &date)
{
    return date.isValid() ? date.date().toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// The thirteen texts of a person, in the order of the placeholder tables.
QStringList personTexts(const Person *p, const QString &name)
{
    if (!p)
        return QStringList(13, QStringLiteral(""));
    return {name,
            orEmpty(p->address1()),
            orEmpty(p->address2()),
            orEmpty(p->address3()),
            orEmpty(p->insuranceNumber()),
            orEmpty(p->email()),
            orEmpty(p->other()),
            orEmpty(p->company()),
            orEmpty(p->companyPosition()),
            orEmpty(p->telNr()),
            orEmpty(p->doctor()),
            orEmpty(p->insurance()),
            plainDate(p->birthday())};
}

// In anonymous documents the code name stands in for the name, and the other twelve texts become
// dashes. A missing person still gives thirteen entries, so reading by position stays within the
// list.
QStringList maskedPersonTexts(const Person *p, const QString &name, bool anonymous)
{
    return MaskFields(anonymous, personTexts(p, name), p ? orEmpty(p->codeName()) : QStringLiteral(""));
}

// Indexes into the list personTexts returns. The order has to match the initializer there, or
// values would land under the wrong placeholders.
enum PersonText { Name, Address1, Address2, Address3, InsuranceNumber, Mail, Other, Company, CompanyPosition, Phone,
                  Doctor, Insurance, Birthday };

}

// Collects the client's texts first, masks them when `anonymous` is set, and then replaces one
// placeholder family after another through ReplaceKeyword. Without a worksheet or client the
// placeholders stay as they are.
void ExcelExportBaseObj::ReplaceClientKeywords(Client *client, bool anonymous)
{
    if (!workSheet || !client)
        return;
    auto scalar = [this](const QString &keyword, const QString &value, bool asText = false) {
        ReplaceKeyword(keyword, value, true, asText);
    };

    // 1. Price text and the client's own person.
    const bool unitMode = client->useUnitsAsDuration();
    const QString price = client->costPerHourS().value_or(QStringLiteral("0€"));
    const QString priceText = unitMode
        ? QStringLiteral("Eine Einheit ") + formatDuration(qint64(std::trunc(client->unitDuration())))
            + QStringLiteral(" zu je ") + price
        : QStringLiteral("60 min zu je ") + price;
    // The hourly rate is divided by the number of units in an hour. At 90 per hour and units of
    // 3000 seconds there are 1.2 units, which makes 75 per unit. A unit length of 0 makes the
    // divisor infinite and the price 0; a result that is not finite is shown as 0 too.
    const double costPerUnit = unitMode ? client->costPerHour() / (3600.0 / client->unitDuration()) : client->costPerHour();
    const QString costPerUnitText = toString(std::isfinite(costPerUnit) ? costPerUnit : 0.0, 2);
    const QString unitLength = unitMode ? QString::number(client->UnitDurationMinutes()) : QStringLiteral("60");
    const Person *own = client->person();
    const QStringList ownTexts = maskedPersonTexts(own, own ? own->fullName() : QString(), anonymous);

    // 2. The client-wide texts that anonymity hides.
    QString events;
    // Entries follow each other as "[24.12.2024] text,", each with a line break, and the last one
    // keeps its comma as well.
    for (const ClientEvent *e : client->prop_eventLogs())
        events += QLatin1Char('[') + plainDate(e->dateTime()) + QStringLiteral("] ") + orEmpty(e->log())
            + QStringLiteral(",\n");
    QString goals;
    for (const Goal *g : client->prop_goals()) {
        // A goal without an expression is left out, mark included. In the mark for a reached goal,
        // U+FE0E asks for the plain text form of the sign instead of an emoji.
        if (g->expression().isNull())
            continue;
        goals += g->expression() + QStringLiteral(": ")
            + (g->reached() ? QStringLiteral("\u2714\uFE0E") : QStringLiteral("\u2715")) + QStringLiteral(",\n");
    }
    QString diagnoses = client->ICD10CodeAsString();
    QString note = orEmpty(client->note());
    // Only the characters are kept here; the formatting of the attributed text is dropped.
    QString anamnesis = ExportProtocolRtf::CreateAttributedProtocol(client->prop_anamnese()).string();
    QString customerNumber = client->customerNumber() ? QString::number(*client->customerNumber()) : QString();
    // Masking comes after the gathering and covers empty texts too, so a dash does not tell
    // whether there was an entry. It has to happen before the first `scalar` call that uses these
    // variables.
    if (anonymous) {
        diagnoses = note = events = anamnesis = customerNumber = goals = masked;
    }

    // 3./4. The recipient (Person1) and, with a substitute, the client (Person2).
    static const QStringList personKeys{QStringLiteral("Name"),         QStringLiteral("Versicherungsnummer"),
                                        QStringLiteral("Adresse1"),     QStringLiteral("Adresse2"),
                                        QStringLiteral("Adresse3"),     QStringLiteral("Mail"),
                                        QStringLiteral("Sonstiges"),    QStringLiteral("Firma"),
                                        QStringLiteral("FirmaPosition"), QStringLiteral("TelNr"),
                                        QStringLiteral("Arzt"),         QStringLiteral("Krankenkasse"),
                                        QStringLiteral("Geburtsdatum")};
    // Runs parallel to `personKeys`: entry k names the field for key k. Key 1,
    // "Versicherungsnummer", reads InsuranceNumber, which is index 4 in the text list, so a new
    // key needs its entry at the same position here.
    static const int personOrder[] = {Name,  InsuranceNumber, Address1, Address2, Address3, Mail, Other,
                                      Company, CompanyPosition, Phone, Doctor,   Insurance, Birthday};
    auto writePerson = [&](const QString &family, const QStringList &texts) {
        for (int k = 0; k < 13; ++k) {
            const int field = personOrder[k];
            // An empty list stands for a person who is not there and blanks all thirteen
            // placeholders. The insurance number is forced to text, since a run of digits would
            // otherwise be stored as a number.
            const QString value = texts.isEmpty() ? QStringLiteral("") : texts.at(field);
            scalar(QStringLiteral("{") + family + personKeys.at(k) + QLatin1Char('}'), value,
                   field == InsuranceNumber);
        }
    };
    // Person1 is the client unless there is a substitute. With one, the substitute becomes Person1
    // and the client moves to Person2; without one, Person2 is blanked.
    QStringList recipient = ownTexts;
    if (const Person *substitute = client->substitutePerson()) {
        const QString name = orEmpty(substitute->firstName()) + QLatin1Char(' ') + orEmpty(substitute->lastName());
        writePerson(QStringLiteral("Person2"), ownTexts);
        recipient = maskedPersonTexts(substitute, name, anonymous);
    } else {
        writePerson(QStringLiteral("Person2"), {});
    }
    writePerson(QStringLiteral("Person1"), recipient);

    // 5. The client's own person under both prefixes, then the client-wide texts.
    auto both = [&](const QString &key, const QString &value, bool asText = false) {
        // The closing brace is part of the keyword, so "{ProfilFirma}" does not match inside
        // "{ProfilFirmaPosition}" and the calls below may stand in any order.
        scalar(QStringLiteral("{Profil") + key + QLatin1Char('}'), value, asText);
        scalar(QStringLiteral("{Klient") + key + QLatin1Char('}'), value, asText);
    };
    both(QStringLiteral("Name"), ownTexts.at(Name));
    both(QStringLiteral("Versicherungsnummer"), ownTexts.at(InsuranceNumber), true);
    both(QStringLiteral("Adresse1"), ownTexts.at(Address1));
    both(QStringLiteral("Adresse2"), ownTexts.at(Address2));
    both(QStringLiteral("Adresse3"), ownTexts.at(Address3));
    both(QStringLiteral("Mail"), ownTexts.at(Mail));
    both(QStringLiteral("Firma"), ownTexts.at(Company));
    both(QStringLiteral("FirmaPosition"), ownTexts.at(CompanyPosition));
    both(QStringLiteral("Sonstiges"), ownTexts.at(Other));
    both(QStringLiteral("TelNr"), ownTexts.at(Phone));
    both(QStringLiteral("Arzt"), ownTexts.at(Doctor));
    both(QStringLiteral("Krankenkasse"), ownTexts.at(Insurance));
    both(QStringLiteral("Geburtsdatum"), ownTexts.at(Birthday));
    both(QStringLiteral("KostenProEinheit"), costPerUnitText);
    both(QStringLiteral("Einheitdauer"), unitLength);
    both(QStringLiteral("ICD10Codes"), diagnoses);
    both(QStringLiteral("KostenProX"), priceText);
    scalar(QStringLiteral("{Kundennummer}"), customerNumber);
    scalar(QStringLiteral("{Anamnese}"), anamnesis);
    both(QStringLiteral("Anamnese"), anamnesis);
    both(QStringLiteral("Ziele"), goals);
    both(QStringLiteral("Ereignisse"), events);
    both(QStringLiteral("Notiz"), note);

    // 6. A box's text over all sessions, each under the session's date.
    static const QRegularExpression protocolFamily(QStringLiteral("^\\{SessionProtokoll\\.([^}]+)\\}$"));
    const QList<Session *> sessions = client->prop_sessions();
    // The pattern is anchored at both ends, so only a cell holding nothing but the placeholder
    // matches, and the whole cell is overwritten. The captured group is the id of the box.
    for (const auto &[cell, boxId] : FindCells(protocolFamily)) {
        QString collected;
        for (const Session *s : sessions) {
            const QList<ProtocolItem *> items = s->prop_shortProtocols() + s->prop_longProtocols();
            const QList<ProtocolItem *> matching = ProtocolItems(items, boxId);
            if (matching.isEmpty())
                continue;
            // Of several items with the same id in a session only the first is used. It gets the
            // session's short and long items together to find its children in. Sessions without
            // the box or with an empty text add nothing, not even their date.
            const QString text = matching.first()->GetTextWithChildren(items).value_or(QString());
            if (text.isEmpty())
                continue;
            collected += (s->prop_dateTime().isValid() ? toString(s->prop_dateTime(), QStringLiteral("dd.MM.yyyy"))
                                                       : QString())
                + QLatin1Char('\n') + text + QLatin1Char('\n');
        }
        // With no text from the sessions the cell is emptied. Collected text starts with a date or
        // a line break, so it is never taken for a number.
        SetCellValue(cell, 0, collected, false);
    }

    // 7. Texts gathered from the protocol scheme's boxes.
    scalar(QStringLiteral("{Intervention}"), orEmpty(client->interventions()));
    scalar(QStringLiteral("{Session.QUELBv2_S9}"), client->allSessionsStringWithId(QStringLiteral("QUELBv2_S9")));
    scalar(QStringLiteral("{Session.QUELBv2_S5}"), client->allSessionsStringWithId(QStringLiteral("QUELBv2_S5")));
}
