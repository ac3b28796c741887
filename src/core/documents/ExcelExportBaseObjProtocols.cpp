// ExcelExportBaseObj: the short-protocol table and the long protocol of one
// session.

#include "documents/ExcelExportBaseObj.h"

#include "documents/xlsx/Worksheet.h"
#include "model/Client.h"
#include "model/Person.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/Template.h"
#include "shell/Extensions.h"

#include <QCollator>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

#include <algorithm>
#include <array>

namespace {

using Styles = QList<std::shared_ptr<ProtocolElementStyle>>;

// Highest box number that gets a marker of its own. Arrays indexed by box number have one element
// more, so that box n sits at index n and index 0 is unused.
constexpr int boxCount = 100;

// Drops leftover seconds and does not wrap at a day: 5430 seconds give 01:30, 90000 give 25:00.
QString durationText(qint64 seconds)
{
    return QString::asprintf("%02d:%02d", int(seconds / 3600), int((seconds / 60) % 60));
}

QString dayText(const QDateTime &date)
{
    return date.isValid() ? toString(date, QStringLiteral("dd.MM.yyyy")) : QStringLiteral("");
}

// Turns a null text into an empty one, so that a placeholder is replaced by a real, if empty,
// text.
QString orEmpty(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// The numbered boxes of tab 0 (short) or 1 (long): the styles of that tab of
// every session template, the templates in the natural order of their
// positions ("2" before "10"); templates without position keep their place.
std::array<Styles, 2> numberedBoxes()
{
    const Therapist *therapist = TherapistManager::currentTherapist;
    Settings *settings = therapist ? therapist->settings() : nullptr;
    if (!settings)
        return {};
    // A copy of the list, so the reordering below does not touch the therapist's library. The
    // templates themselves are shared, not copied.
    QList<std::shared_ptr<Template>> templates = settings->templateLibrary().sessionTemplates;
    QList<qsizetype> places;
    QList<std::shared_ptr<Template>> positioned;
    // Remembers which slots hold a template with a position, so that only those slots are refilled
    // after sorting. With the positions 10, none, 2 the result is 2, none, 10.
    for (qsizetype i = 0; i < templates.size(); ++i)
        if (templates.at(i) && templates.at(i)->position()) {
            places.append(i);
            positioned.append(templates.at(i));
        }
    QCollator collator{QLocale(QLocale::German, QLocale::Germany)};
    collator.setNumericMode(true);
    // The sort is stable, so templates with equal positions keep their order and with it the
    // numbers of their boxes.
    std::stable_sort(positioned.begin(), positioned.end(), [&](const auto &a, const auto &b) {
        return collator.compare(*a->position(), *b->position()) < 0;
    });
    for (qsizetype k = 0; k < places.size(); ++k)
        templates[places.at(k)] = positioned.at(k);

    std::array<Styles, 2> boxes;
    // Numbering runs on across templates: if the first has 3 boxes in a tab and the second has 2,
    // the latter become numbers 4 and 5. Reordering templates therefore changes which box a
    // placeholder such as {Protokoll1.Nr4} means.
    for (const std::shared_ptr<Template> &t : templates) {
        if (!t)
            continue;
        for (int tab = 0; tab < 2; ++tab)
            if (t->protocolStyles().size() > tab && t->protocolStyles().at(tab))
                boxes[tab] += t->protocolStyles().at(tab)->protocolElementStyles();
    }
    return boxes;
}

// N when the capture is a whole number within the tab's boxes.
std::optional<int> boxNumber(const QString &capture, qsizetype count)
{
    // Lets through only digits with an optional sign: "+3" gives 3 and "2a" is refused here, while
    // "-1" passes and fails the range check below. A number too large for an int is caught by ok.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(capture).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = capture.toInt(&ok);
    if (!ok || n < 1 || n > count)
        return std::nullopt;
    return n;
}

}

// Writes one row per session, oldest first. The markers are located before anything is written,
// since the first row overwrites them; then come the box titles, the record of boxes without a
// place, and the rows themselves.
void ExcelExportBaseObj::ReplaceShortprotocolKeywords(const QList<Session *> &input)
{
    if (!workSheet)
        return;
    QList<Session *> sessions = input;
    // Sorts a copy by date, leaving the caller's list as it was. The running {GesamtDauer} depends
    // on this order, and sessions at the same time keep the order they came in.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const Session *a, const Session *b) { return a->dateTime() < b->dateTime(); });

    // These keys are paired by index with the values array built for each row, so both must change
    // together.
    const char *const tableKeys[] = {"{SessionName}",  "{SessionKlientCodeName}", "{SessionKlientEchterName}",
                                     "{SessionDauer}", "{DatumUhrzeit}",          "{SessionDatum}",
                                     "{GesamtDauer}",  "{SessionDienstleistung}"};
    std::optional<Cell> table[8];
    for (int k = 0; k < 8; ++k)
        table[k] = FindCell(QLatin1String(tableKeys[k]));
    // One pass over the sheet for the hundred box markers.
    std::optional<Cell> boxMarkers[boxCount + 1];
    static const QRegularExpression boxMarker(QStringLiteral("\\{Kurzprotokoll([0-9]+)\\}"));
    workSheet->forEachCell([&](Cell cell, const QString &text) {
        // A cheap test that spares most cells the regular expression.
        if (!text.contains(QLatin1String("{Kurzprotokoll")))
            return true;
        for (auto it = boxMarker.globalMatch(text); it.hasNext();) {
            const QString digits = it.next().captured(1);
            const int n = digits.toInt();
            // A number with a leading zero is not taken as a marker, so {Kurzprotokoll01} does not
            // stand for box 1. Digits too long for an int convert to 0 and fall out through the
            // lower bound.
            if (digits.startsWith(u'0') || n < 1 || n > boxCount)
                continue;
            // If a marker occurs in more than one cell, the first one found gets the column.
            if (!boxMarkers[n])
                boxMarkers[n] = cell;
        }
        return true;
    });

    const auto patterns = [this](const char *expression) {
        return FindCells(QRegularExpression(QLatin1String(expression)));
    };
    // The patterns accept any text after "Nr"; boxNumber later sorts out captures that are no
    // valid number. Index 0 holds the short tab, index 1 the long one, matching numberedBoxes.
    const auto titleCells = std::array{patterns("\\{Protokoll1Titel\\.Nr(.+)\\}"),
                                       patterns("\\{Protokoll2Titel\\.Nr(.+)\\}")};
    const auto boxCells = std::array{patterns("\\{Protokoll1\\.Nr(.+)\\}"), patterns("\\{Protokoll2\\.Nr(.+)\\}")};
    const std::array<Styles, 2> boxes = numberedBoxes();

    // Titles come from the templates and not from sessions, so they are filled even when the
    // session list is empty. A box without a header leaves its cell as it is.
    for (int tab = 0; tab < 2; ++tab)
        for (const auto &[cell, capture] : titleCells[tab])
            if (const auto n = boxNumber(capture, boxes[tab].size()))
                if (const auto &header = boxes[tab].at(*n - 1)->header())
                    SetCellValue(cell, 0, *header, false);

    if (sessions.isEmpty())
        return;

    // A short box has its place under its number's marker, or under a
    // pattern cell of the numbered box with its id.
    QSet<QString> patternIds;
    for (const auto &[cell, capture] : boxCells[0])
        if (const auto n = boxNumber(capture, boxes[0].size()))
            patternIds.insert(boxes[0].at(*n - 1)->id().value_or(QString()));
    // Records the boxes the template has no room for, keyed by box number, in the form
    // LeftOutBoxesText expects. This goes over the whole list of sessions, since a box may occur
    // in just one of them.
    for (Session *session : std::as_const(sessions)) {
        const QList<ProtocolItem *> shortBoxes = session->prop_shortProtocols();
        for (int n = 1; n <= shortBoxes.size(); ++n) {
            const ProtocolItem *box = shortBoxes.at(n - 1);
            if ((n <= boxCount && boxMarkers[n]) || patternIds.contains(box->xmlElementId()))
                continue;
            // Keeps the first header that is not empty: a box first met without a header can still
            // get its name from a later session.
            if (!leftOutBoxes.contains(n) || leftOutBoxes.value(n).isEmpty())
                leftOutBoxes.insert(n, box->header());
        }
    }

    // A header placeholder is named by the first session with that box; once
    // replaced it is gone, so later sessions need no pass over the sheet.
    bool headerNamed[boxCount + 1] = {};
    qint64 total = 0;
    for (int row = 0; row < sessions.size(); ++row) {
        Session *session = sessions.at(row);
        // Accumulates before the row is written, so {GesamtDauer} shows the time up to and
        // including this session.
        total += qint64(session->prop_duration2());
        const Person *person = session->client() ? session->client()->person() : nullptr;
        const QString values[] = {orEmpty(session->name()),
                                  person ? orEmpty(person->codeName()) : QStringLiteral(""),
                                  person ? person->fullName() : QStringLiteral(""),
                                  durationText(session->duration()),
                                  dayText(session->prop_dateTime()),
                                  dayText(session->prop_dateTime()),
                                  FormatHoursMinutes(double(total)),
                                  orEmpty(session->typeOfService())};
        // Passes the markers on as optionals, so a column the template lacks arrives as an empty
        // cell and needs no check here.
        for (int k = 0; k < 8; ++k)
            SetTextBelow(workSheet, table[k], values[k], row);

        const QList<ProtocolItem *> shortBoxes = session->prop_shortProtocols();
        for (int n = 1; n <= boxCount; ++n) {
            if (!boxMarkers[n])
                continue;
            // Numbered markers go by position: marker n takes the session's nth short box,
            // whatever its id. The pattern cells further down go by id instead.
            if (n <= shortBoxes.size()) {
                const ProtocolItem *box = shortBoxes.at(n - 1);
                SetCellAttributedText(*boxMarkers[n], row, box->attributedContent().value_or(RichText()));
                if (!headerNamed[n]) {
                    headerNamed[n] = true;
                    ReplaceKeyword(QStringLiteral("{KUeberschrift") + QString::number(n) + QLatin1Char('}'),
                                   orEmpty(box->header()), true, false);
                }
            } else {
                // A session with fewer boxes gets an empty cell. In the first row this also
                // removes the marker, which would otherwise be printed.
                SetCellText(*boxMarkers[n], row, QStringLiteral(""));
            }
        }

        for (int tab = 0; tab < 2; ++tab) {
            const QList<ProtocolItem *> items = tab == 0 ? shortBoxes : session->prop_longProtocols();
            for (const auto &[cell, capture] : boxCells[tab]) {
                const auto n = boxNumber(capture, boxes[tab].size());
                if (!n)
                    continue;
                // The number leads to a box of the templates, and that box's id then selects the
                // item in the session. The session may therefore hold its boxes in another order
                // or lack some of them.
                const QList<ProtocolItem *> matching =
                    ProtocolItems(items, boxes[tab].at(*n - 1)->id().value_or(QString()));
                if (!matching.isEmpty())
                    SetCellText(cell, row, matching.first()->GetText().value_or(QStringLiteral("")));
            }
        }
    }

    // A column no session has a box for stays empty, and so does its header:
    // the placeholder must not be printed.
    for (int n = 1; n <= boxCount; ++n)
        if (boxMarkers[n] && !headerNamed[n])
            ReplaceKeyword(QStringLiteral("{KUeberschrift") + QString::number(n) + QLatin1Char('}'), QStringLiteral(""),
                           true, false);
}

// Fills the document of a single session. The left-out boxes are determined before any
// {Langprotokoll} placeholder is replaced, because the search for them would find nothing
// afterwards.
void ExcelExportBaseObj::ReplaceLongprotocolKeywords(Session *session)
{
    if (!workSheet || !session)
        return;
    const auto scalar = [this](const QString &keyword, const QString &value) {
        ReplaceKeyword(keyword, value, true, false);
    };
    scalar(QStringLiteral("{SessionName}"), orEmpty(session->name()));
    scalar(QStringLiteral("{SessionDatum}"), dayText(session->prop_dateTime()));
    scalar(QStringLiteral("{SessionDauer}"), durationText(session->duration()));
    scalar(QStringLiteral("{SessionDienstleistung}"), session->prop_typeOfService().value_or(QStringLiteral("")));

    const QList<ProtocolItem *> longBoxes = session->prop_longProtocols();
    // {SessionProtokolle} and {SessionProtokolleStart2} print the protocols as a list, so with
    // either of them no box counts as left out. Only without both does each long box need its own
    // numbered marker, and a box above number 100 cannot have one.
    if (!FindCell(QStringLiteral("{SessionProtokolle}")) && !FindCell(QStringLiteral("{SessionProtokolleStart2}"))) {
        for (int n = 1; n <= longBoxes.size(); ++n)
            if (n > boxCount || !FindCell(QStringLiteral("{Langprotokoll") + QString::number(n) + QLatin1Char('}')))
                leftOutBoxes.insert(n, longBoxes.at(n - 1)->header());
    }
    // Runs through all hundred numbers, not just the boxes present, so that markers beyond the
    // session's last box are cleared.
    for (int n = 1; n <= boxCount; ++n) {
        QString text = QStringLiteral("");
        if (n <= longBoxes.size())
            if (const auto rich = longBoxes.at(n - 1)->attributedContent())
                text = rich->string();
        scalar(QStringLiteral("{Langprotokoll") + QString::number(n) + QLatin1Char('}'), text);
    }

    // The headers come from the therapist's settings, not from the session. Only as many
    // placeholders are replaced as the settings list headers.
    const Therapist *therapist = TherapistManager::currentTherapist;
    const Settings *settings = therapist ? therapist->settings() : nullptr;
    const QStringList headers = settings ? settings->lpHeader().value_or(QStringList()) : QStringList();
    for (qsizetype n = 1; n <= headers.size(); ++n)
        scalar(QStringLiteral("{LUeberschrift") + QString::number(n) + QLatin1Char('}'), orEmpty(headers.at(n - 1)));

    // One text per row; a text longer than a row can show takes the rows
    // below as well, so nothing of it is cut off in print.
    const auto writeDown = [this](Cell marker, const QStringList &texts) {
        // The row counter runs on across all texts: if the first is split into two parts and the
        // second stays whole, they take rows 0, 1 and 2.
        int row = 0;
        for (const QString &text : texts)
            for (const QString &part : workSheet->splitForRows(marker, text))
                SetCellText(marker, row++, part);
    };
    if (const std::optional<Cell> marker = FindCell(QStringLiteral("{SessionProtokolle}"))) {
        QStringList pairs = session->protocolHeaderValuePairs();
        // Null entries become empty texts but keep their place in the list.
        for (QString &text : pairs)
            text = orEmpty(text);
        writeDown(*marker, pairs);
    }
    const auto printed = [&](const QString &keyword, const QList<ProtocolItem *> &items) {
        if (const std::optional<Cell> marker = FindCell(keyword)) {
            QStringList texts;
            for (const QTextDocumentFragment &piece : ProtocolItem::CreateAttributedContent(items))
                texts.append(piece.toPlainText());
            writeDown(*marker, texts);
        }
        // Clears what writeDown left: with no items nothing was written over the marker, and the
        // placeholder would remain.
        scalar(keyword, QStringLiteral(""));
    };
    printed(QStringLiteral("{SessionProtokolleStart1}"), session->prop_shortProtocols());
    printed(QStringLiteral("{SessionProtokolleStart2}"), longBoxes);
}

// Builds the German notice about boxes missing from the export, from a map of box number to header
// such as leftOutBoxes. An empty map gives an empty result, meaning there is nothing to report.
QString ExcelExportBaseObj::LeftOutBoxesText(bool longProtocol, const QMap<int, QString> &boxes)
{
    if (boxes.isEmpty())
        return {};
    const QString marker = longProtocol ? QStringLiteral("{Langprotokoll") : QStringLiteral("{Kurzprotokoll");
    QStringList names;
    QStringList markers;
    // The map is sorted by key, so the boxes are listed in ascending order. Box 2 named Ziel and
    // box 3 without a header give „Ziel“ (Feld 2), Feld 3.
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) {
        const QString number = QStringLiteral("Feld ") + QString::number(it.key());
        names.append(it.value().isEmpty() ? number
                                          : QStringLiteral("„") + it.value() + QStringLiteral("“ (") + number
                                                + QLatin1Char(')'));
        // Boxes above number 100 are named in the notice but get no suggested placeholder, because
        // the export does not look for markers beyond that number.
        if (it.key() <= boxCount)
            markers.append(marker + QString::number(it.key()) + QLatin1Char('}'));
    }
    QString text = (longProtocol ? QStringLiteral("Die Vorlage des Langprotokolls hat keinen Platz für diese Felder; "
                                                  "sie fehlen in den Langprotokollen: ")
                                 : QStringLiteral("Die Vorlage des Kurzprotokolls hat keinen Platz für diese Felder; "
                                                  "sie fehlen im Kurzprotokoll: "))
        + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    // If all the boxes listed are above that limit, the hint is dropped and the notice ends after
    // the names.
    if (!markers.isEmpty())
        text += QStringLiteral(" Mit den Platzhaltern ") + markers.join(QStringLiteral(", "))
            + QStringLiteral(" in der Vorlage werden sie mit exportiert.");
    return text;
}
