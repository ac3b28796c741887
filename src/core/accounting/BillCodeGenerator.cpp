/*
 * Turns a format text into a reference number and judges whether a text may serve as a format.
 * Generate passes the text through the codeword inserts one after another, so each works on the
 * output of the one before. Validate runs the four format checks and then duplicateTest, which
 * calls Generate on sample data and looks for repeated results. The tables of allowed characters
 * and required codewords feed both the checks and, in part, the German messages at the end.
 */
#include "accounting/BillCodeGenerator.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Group 1 is the earning text, group 2 the spending text. Neither may hold an underscore, because
// that separates them.
const QString kEarningSpendingPattern = QStringLiteral("\\{EA_([a-zA-Z0-9]+)_([a-zA-Z0-9]+)\\}");

// The year is taken in local time: 23:30 UTC on 31 December is already the next year where clocks
// run an hour ahead.
int yearOf(const QDateTime &date)
{
    return date.toLocalTime().date().year();
}

// The braces are part of the search text, so replacing {Nr} leaves {NrKurz} alone.
QString replaceCodeword(const QString &text, const QString &name, const QString &value)
{
    QString out = text;
    return out.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
}

// The codeword name is unused because the texts stand in the codeword itself: {EA_E_A} becomes E
// for an earning and A for a spending. Case is ignored here, while the format checks look for
// upper-case EA.
QString insertEarningSpending(const QString &text, const QString &, const BillCodeGenerationData &data)
{
    static const QRegularExpression expression(kEarningSpendingPattern, QRegularExpression::CaseInsensitiveOption);
    const int group = data.direction == AccElementDirection::Spending ? 2 : 1;
    QString out;
    qsizetype copiedUpTo = 0;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(text).mid(copiedUpTo, match.capturedStart() - copiedUpTo);
        out += match.captured(group);
        copiedUpTo = match.capturedEnd();
    }
    // Copies what follows the last match, or the whole text when nothing matched.
    out += QStringView(text).mid(copiedUpTo);
    return out;
}

// Each key is both the codeword without braces and the name handed to its insert. EA is the
// exception in form, as its pattern also takes in the two texts.
QMap<QString, BillCodeGenerator::CodewordInsert> makeCodewordInserts()
{
    QMap<QString, BillCodeGenerator::CodewordInsert> m;
    m.insert(QStringLiteral("KreisJahr4"), [](const QString &t, const QString &n, const BillCodeGenerationData &d) {
        return replaceCodeword(t, n, QString::number(yearOf(d.dateOfAccElement)));
    });
    m.insert(QStringLiteral("KreisJahr2"), [](const QString &t, const QString &n, const BillCodeGenerationData &d) {
        // Keeps the last two digits: 2024 gives 24.
        return replaceCodeword(t, n, QString::number(yearOf(d.dateOfAccElement) % 100));
    });
    m.insert(QStringLiteral("Nr"), [](const QString &t, const QString &n, const BillCodeGenerationData &d) {
        // Three digits are the minimum width, not a limit: 7 gives 007, 1234 stays 1234.
        return replaceCodeword(t, n, QString::asprintf("%03lld", static_cast<long long>(d.consecutiveNumber)));
    });
    m.insert(QStringLiteral("NrKurz"), [](const QString &t, const QString &n, const BillCodeGenerationData &d) {
        return replaceCodeword(t, n, QString::number(d.consecutiveNumber));
    });
    m.insert(QStringLiteral("Datum"), [](const QString &t, const QString &n, const BillCodeGenerationData &d) {
        static const QLocale german(QLocale::German, QLocale::Germany);
        // Uses the creation date, not the transaction date that the year codewords use; 5 March
        // 2024 gives 05-03-2024.
        return replaceCodeword(t, n, german.toString(d.dateOfCreation.toLocalTime(), QStringLiteral("dd-MM-yyyy")));
    });
    m.insert(QStringLiteral("EA"), insertEarningSpending);
    return m;
}

// Groups 1 and up of every match, as one list.
QStringList capturedGroups(const QRegularExpression &expression, const QString &text)
{
    QStringList out;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // Starts at 1 because group 0 is the whole match.
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            out.append(match.captured(i));
    }
    return out;
}

BillCodeGenerationValidationResult result(int nr, bool failed)
{
    return BillCodeGenerationValidationResult(nr, failed);
}

// The pattern is anchored at both ends, so it captures the whole text or nothing. One foreign
// character, or an empty format, therefore fails the check.
BillCodeGenerationValidationResult checkAllowedCharacters(const QString &format)
{
    static const QRegularExpression expression = [] {
        QString fragments;
        // The fragments of all categories are joined into a single character class, so a new table
        // entry must be valid inside square brackets.
        for (const QStringList &list : BillCodeGenerator::allowedCharacters())
            fragments += list.join(QString());
        // \z rather than $: a trailing line break is not an allowed character.
        return QRegularExpression(QStringLiteral("^([") + fragments + QStringLiteral("]+)\\z"),
                                  QRegularExpression::UseUnicodePropertiesOption);
    }();
    return result(BillCodeGenerationValidationResult::AllowedCharacters,
                  capturedGroups(expression, format).isEmpty());
}

BillCodeGenerationValidationResult checkBraces(const QString &format)
{
    return result(BillCodeGenerationValidationResult::Braces, !BillCodeGenerator::hasWellFormedBraces(format));
}

// Codewords within a group are alternatives, but every group must be met: {KreisJahr2}{Nr} fails
// because the {EA_ group has no member in it.
BillCodeGenerationValidationResult checkRequiredCodewords(const QString &format)
{
    bool ok = true;
    for (const QStringList &group : BillCodeGenerator::requiredCodewords()) {
        bool found = false;
        for (const QString &codeword : group)
            found = found || format.contains(codeword);
        ok = ok && found;
    }
    return result(BillCodeGenerationValidationResult::RequiredCodewords, !ok);
}

// Compares the two texts of the first codeword found, with case: {EA_E_E} fails, {EA_E_A} passes,
// and a format without a complete codeword fails as well.
BillCodeGenerationValidationResult checkEarningSpendingTexts(const QString &format)
{
    static const QRegularExpression expression(kEarningSpendingPattern);
    const QStringList captures = capturedGroups(expression, format);
    const bool ok = captures.size() >= 2 && captures.at(0) != captures.at(1);
    return result(BillCodeGenerationValidationResult::EarningSpendingTexts, !ok);
}

}

// The order of the validators is the order in which Validate reports failures.
BillCodeGenerator::BillCodeGenerator()
    : validators{checkAllowedCharacters, checkBraces, checkRequiredCodewords, checkEarningSpendingTexts}
    , codewordInserts(makeCodewordInserts())
{
}

// The keys appear in the user's error message; the values go into a regular expression, which is
// why braces and minus are escaped.
const QMap<QString, QStringList> &BillCodeGenerator::allowedCharacters()
{
    static const QMap<QString, QStringList> table{
        {QStringLiteral("Buchstaben und Ziffern"), {QStringLiteral("\\w")}},
        {QStringLiteral("Umlaute"), {QStringLiteral("ä"), QStringLiteral("ö"), QStringLiteral("ü")}},
        {QStringLiteral("Klammern {}"), {QStringLiteral("\\{"), QStringLiteral("\\}")}},
        {QStringLiteral("Minus \"-\""), {QStringLiteral("\\-")}},
        {QStringLiteral("Unterstrich \"_\""), {QStringLiteral("_")}},
    };
    return table;
}

// These are plain substrings, not patterns. The last is only the start of a codeword, since the
// texts after it are free.
const QList<QStringList> &BillCodeGenerator::requiredCodewords()
{
    static const QList<QStringList> groups{
        {QStringLiteral("{KreisJahr2}"), QStringLiteral("{KreisJahr4}"), QStringLiteral("{Datum}")},
        {QStringLiteral("{Nr}"), QStringLiteral("{NrKurz}")},
        {QStringLiteral("{EA_")},
    };
    return groups;
}

// Nesting is caught at the second opening brace: {{Nr}} fails there, {Nr fails at the end because
// it is still open, and Nr fails for having no pair.
bool BillCodeGenerator::hasWellFormedBraces(const QString &format)
{
    bool open = false;
    int pairs = 0;
    for (const QChar c : format) {
        if (c == QLatin1Char('{')) {
            if (open)
                return false;
            open = true;
        } else if (c == QLatin1Char('}')) {
            if (!open)
                return false;
            open = false;
            ++pairs;
        }
    }
    return !open && pairs > 0;
}

// The map is sorted by key, which fixes the order: Datum, EA, KreisJahr2, KreisJahr4, Nr, NrKurz.
// For an earning in 2024 with number 7, {EA_E_A}{KreisJahr2}{Nr} becomes E{KreisJahr2}{Nr}, then
// E24{Nr}, then E24007.
QString BillCodeGenerator::Generate(const QString &format, const BillCodeGenerationData &data) const
{
    QString text = format;
    for (auto it = codewordInserts.cbegin(); it != codewordInserts.cend(); ++it)
        text = it.value()(text, it.key(), data);
    return text;
}

// A missing text yields NoText alone. Otherwise a failed check does not stop the later ones, so
// the user sees all problems at once.
QList<BillCodeGenerationValidationResult> BillCodeGenerator::Validate(const std::optional<QString> &format) const
{
    if (!format)
        return {BillCodeGenerationValidationResult(BillCodeGenerationValidationResult::NoText, true)};
    QList<BillCodeGenerationValidationResult> results;
    for (const Validator &validator : validators) {
        auto r = validator(*format);
        if (r.isError())
            results.append(r);
    }
    auto duplicates = duplicateTest(*format);
    if (duplicates.isError())
        results.append(duplicates);
    return results;
}

// Renders numbers 1 to 150 for both directions, 300 codes in all, and fails if two are equal. With
// {EA_1_11}{NrKurz}, earning 11 and spending 1 both give 111.
BillCodeGenerationValidationResult BillCodeGenerator::duplicateTest(const QString &format) const
{
    const QDateTime now = QDateTime::currentDateTime();
    QHash<QString, int> counts;
    QStringList order;
    for (qint64 i = 0; i < 150; ++i) {
        BillCodeGenerationData data;
        data.dateOfCreation = now;
        // Integer division puts two numbers on each day, so the last pair lies 74 days ahead and
        // the run may cross into a new year.
        data.dateOfAccElement = now.addSecs((i / 2) * qint64(86400));
        data.consecutiveNumber = i + 1;
        for (auto direction : {AccElementDirection::Earning, AccElementDirection::Spending}) {
            data.direction = direction;
            const QString code = Generate(format, data);
            // True only at the second occurrence, so a code that turns up more often is still
            // listed once.
            if (counts[code]++ == 1)
                order.append(code);
        }
    }
    BillCodeGenerationValidationResult r(BillCodeGenerationValidationResult::DuplicateTest, !order.isEmpty());
    if (!order.isEmpty()) {
        QStringList quoted;
        for (const QString &code : order)
            quoted.append(QLatin1Char('"') + code + QLatin1Char('"'));
        r.errorAddition = QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return r;
}

// The duplicate message carries a placeholder that errorDescriptionUserFriendly fills in; the
// character message takes its list from the keys of allowedCharacters.
const QMap<int, QString> &BillCodeGenerationValidationResult::errorDescription()
{
    static const QMap<int, QString> table{
        {NoError, QStringLiteral("Kein Fehler gefunden 😊")},
        {AllowedCharacters, QStringLiteral("Das Format darf nur folgende Zeichen beinhalten: ")
                                + QStringList(BillCodeGenerator::allowedCharacters().keys()).join(QStringLiteral(", "))},
        {Braces, QStringLiteral("Es wurden ungeschlossene geschwungene Klammern gefunden. Es fehlt ein { oder }.")},
        {RequiredCodewords, QStringLiteral("Es müssen die Codewörter {Nr}, {EA_..._...} und ein zeitabhängiges "
                                           "({KreisJahr2}, {Datum} etc.) verwendet werden.")},
        {EarningSpendingTexts,
         QStringLiteral("Das Codewort {EA_?_?} muss unterschiedliche Texte für Eingaben und Ausnahmen enthalten.")},
        {DuplicateTest, QStringLiteral("Beim Testen wurden zukünftige mögliche Duplikate gefunden. Die Nummern "
                                       "{ErrorAddition} ist über mindestens zwei Optionen erreichbar.")},
        {NoText, QStringLiteral("Ungültige Eingabe.")},
    };
    return table;
}

// Works on a copy of the message, so filling the placeholder leaves the shared table unchanged. A
// number outside the table gets the general text.
QString BillCodeGenerationValidationResult::errorDescriptionUserFriendly() const
{
    QString text = errorDescription().value(nr, QStringLiteral("Es ist ein unbekannter Fehler aufgetreten"));
    if (errorAddition)
        text.replace(QStringLiteral("{ErrorAddition}"), *errorAddition);
    return text;
}
