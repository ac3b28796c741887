/*
 * Keeps a widget and a record's value in step and supplies the formatters that turn typed German
 * text into amounts and whole numbers. Bindings::make creates a Binding and shows the value once;
 * from then on the record's change signal leads to refresh, and widget edits reach the record
 * through commit. Two flags keep one direction from setting off the other: m_writing mutes the
 * record's signal, m_showing mutes the widget's. A formatter's refusal is meant for a text its
 * fromText gave nothing for, and works out the reason again from that text.
 */
#include "controls/Binding.h"

#include "accounting/GermanDigits.h"
#include "accounting/Money.h"
#include "controls/TextualAndVisualDatePickerElement.h"
#include "shell/Extensions.h"

#include <QLocale>

#include <algorithm>

Binding::Binding(QObject *widget, store::ManagedObject *record, QStringList keys, std::function<void()> show,
                 QObject *parent)
    : QObject(parent), m_widget(widget), m_record(record), m_keys(std::move(keys)), m_show(std::move(show))
{
    // Without a record the binding stays inert: commit and refresh both return at once.
    if (!m_record)
        return;
    store::ObjectNotifier *n = m_record->notifier();
    connect(n, &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (!m_writing && m_keys.contains(key))
            refresh();
    });
    // The record is held by a plain pointer, so the end of its notifier is the sign to drop it
    // before it dangles.
    connect(n, &QObject::destroyed, this, [this] { m_record = nullptr; });
}

// The write is skipped while refresh fills the widget, whose change signals would otherwise store
// the shown value again. During the write only this binding ignores its keys; other bindings on
// the same record still refresh.
void Binding::commit(const std::function<void()> &write)
{
    if (m_showing || !m_record)
        return;
    m_writing = true;
    write();
    m_writing = false;
}

void Binding::refresh()
{
    if (!m_record || !m_widget)
        return;
    m_showing = true;
    m_show();
    m_showing = false;
}

void Bindings::clear()
{
    // Deleting a binding also cuts the connections that use it as context, so the widgets no
    // longer write to the record. The loop runs over a separate list, which stays intact while the
    // children leave their parent.
    qDeleteAll(bindings());
}

QList<Binding *> Bindings::bindings() const
{
    return findChildren<Binding *>(QString(), Qt::FindDirectChildrenOnly);
}

Binding *Bindings::make(QObject *widget, store::ManagedObject *record, const QStringList &keys,
                        std::function<void()> show)
{
    auto *b = new Binding(widget, record, keys, std::move(show), this);
    // The first showing happens before the callers connect the widget's change signal, so it
    // cannot be taken for an edit.
    b->refresh();
    return b;
}

void Bindings::showDate(QDateEdit *field, const QDate &day)
{
    if (auto *picker = qobject_cast<TextualAndVisualDatePickerElement *>(field))
        picker->showDate(day);
    else if (field->date() != day)
        field->setDate(day);
}

QDateTime Bindings::dayAtTimeOf(const QDate &day, const QDateTime &before)
{
    // Choosing 3 May for a stored 1 May 14:30 asks for 3 May 14:30, so changing the day keeps the
    // time. The result can be invalid, which Bindings::date checks before writing.
    return localDateTime(day, before.isValid() ? before.time() : QTime(0, 0));
}

namespace Formatters {

namespace {

QString notAnAmount(const QString &typed)
{
    // The sentence has no full stop because the callers append theirs together with a hint.
    const QString t = typed.trimmed();
    return t.isEmpty() ? QStringLiteral("Es wurde kein Betrag eingegeben")
                       : QStringLiteral("„%1“ ist kein gültiger Betrag").arg(t);
}

}

Formatter<double> currency()
{
    return {[](const double &v) { return Money::euroText(v); }, [](const QString &t) { return Money::parse(t); },
            [](const QString &typed) {
                // A text that parseExact can read was refused only for its decimals, as with
                // "0,375", and gets its own explanation; "zehn" falls through to the general one.
                if (Money::parseExact(typed))
                    return QStringLiteral("„%1“ hat mehr als zwei Nachkommastellen. Bitte geben Sie den Betrag auf "
                                          "den Cent genau ein")
                        .arg(typed.trimmed());
                return notAnAmount(typed)
                    + QStringLiteral(". Bitte geben Sie einen Betrag ein, z. B. 80, 80,- oder 1.234,50");
            }};
}

Formatter<double> rate()
{
    // A rate below zero would take money off the bill for driving: a minus
    // sign makes the text no rate, also on the way through "-0".
    return {[](const double &v) { return Money::rateText(v); },
            [](const QString &t) -> std::optional<double> {
                return t.contains(QLatin1Char('-')) ? std::nullopt : Money::parseExact(t);
            },
            [](const QString &typed) {
                return notAnAmount(typed)
                    + QStringLiteral(". Bitte geben Sie einen Betrag ab 0 € ein, z. B. 0,42 oder 0,375");
            }};
}

namespace {

// A whole number as typed: its value, none when it does not fit 64 bits.
struct Whole
{
    std::optional<qint64> value;
};

// "1500", "1.500", "1 500", "-3", "45 Minuten" (one of `units` after the
// digits); none for a text that is no whole number in German notation.
std::optional<Whole> readWhole(const QString &text, const QStringList &units)
{
    QString t = text.trimmed();
    // At most one unit is removed, the first that matches, so a longer unit has to stand before a
    // shorter one that is also an ending of the text.
    for (const QString &unit : units) {
        if (t.endsWith(unit, Qt::CaseInsensitive)) {
            t.chop(unit.size());
            t = t.trimmed();
            break;
        }
    }
    // Points or blanks (also pasted no-break ones) group thousands; a point
    // that cannot is a decimal point, and a blank elsewhere parts two
    // numbers ("4 5").
    const bool negative = t.startsWith(QLatin1Char('-'));
    const std::optional<QString> digits = GermanDigits::ungrouped(QStringView(t).mid(negative ? 1 : 0));
    if (!digits)
        return std::nullopt;
    bool ok = false;
    // The sign is put back before parsing because the lowest 64-bit value has no positive
    // counterpart that fits.
    const qint64 v = (negative ? QLatin1Char('-') + *digits : *digits).toLongLong(&ok);
    // Twenty nines in a row are a whole number without a value. Keeping that apart from no number
    // at all lets the refusal name the permitted range.
    return Whole{ok ? std::optional<qint64>(v) : std::nullopt};
}

}

Formatter<qint64> integer(qint64 min, qint64 max, bool zeroIsEmpty, const QStringList &units)
{
    // The longest unit first: "Minuten" is no "Minute" and an "n".
    QStringList byLength = units;
    std::sort(byLength.begin(), byLength.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return {[zeroIsEmpty](const qint64 &v) { return zeroIsEmpty && v == 0 ? QString() : QString::number(v); },
            [min, max, zeroIsEmpty, byLength](const QString &t) -> std::optional<qint64> {
                // An empty field gives 0 without a range check, so it is accepted even if min is
                // 1, while a typed "0" is then refused.
                if (zeroIsEmpty && t.trimmed().isEmpty())
                    return 0;
                const std::optional<Whole> whole = readWhole(t, byLength);
                if (!whole || !whole->value || *whole->value < min || *whole->value > max)
                    return std::nullopt;
                return whole->value;
            },
            [min, max, byLength](const QString &typed) {
                const QString example = QStringLiteral(". Bitte geben Sie eine ganze Zahl ein, z. B. 10 oder 1.500");
                const QString t = typed.trimmed();
                if (t.isEmpty())
                    return QStringLiteral("Es wurde keine Zahl eingegeben") + example;
                if (!readWhole(t, byLength))
                    return QStringLiteral("„%1“ ist keine ganze Zahl").arg(t) + example;
                // The fixed locale writes the limits in German whatever the system uses, so 1500
                // appears as "1.500".
                const QLocale german(QLocale::German, QLocale::Germany);
                // The three values go in with a single arg call, so a "%2" in the typed text is
                // not mistaken for a placeholder.
                return QStringLiteral("„%1“ ist hier nicht möglich. Bitte geben Sie eine ganze Zahl von %2 bis %3 ein")
                    .arg(t, german.toString(min), german.toString(max));
            }};
}

}
