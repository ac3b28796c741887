#pragma once
// Ties a widget to one value of a record, both ways, without echo.
//
// How pages use it:
//   m_bindings = new Bindings(this);   // owns every binding of the page
//   m_bindings->text(tbCodeName, person, &Person::codeName, &Person::setCodeName, "codeName");
//   m_bindings->checked(cbUnits, client, &Client::useUnitsAsDuration,
//                       &Client::setUseUnitsAsDuration, "useUnitsAsDuration");
//   m_bindings->formatted(tbCost, client, Formatters::currency(),
//       [](const Client *c) { return c->prop_costPerHour().value_or(0); },
//       [](Client *c, double v) { c->setProp_costPerHour(v); }, "prop_costPerHour");
//   m_bindings->clear();               // before binding the page to another record
//
// - Getters and setters are member functions or callables taking the record.
// - A user edit writes the record at once; the autosave stores it, so pages
//   call CoreDataManager::SaveData() only for removals and dialog results.
// - The record's change signal for a key the widget itself just wrote is not
//   echoed into the widget (the cursor stays); a change made elsewhere (other
//   page, dependent key) shows at once, and showing it writes nothing back.
// - `key` is the record's change key (see its dependency table); pass several
//   as a QStringList when the value depends on more than one.
// - Formatted fields write every readable text while typing; while the
//   text cannot be read, the record holds the value from before the edit.
//   When editing ends (Return, focus leaving, or a form's save asking
//   FieldRefusal::holdsSave) they show the stored value formatted; a text
//   the formatter cannot read stays to be mended and the field says under
//   itself why (the formatter's `refusal`) and which value stays, which
//   holds the form's save until the text is changed or the field shows the
//   record's value anew.
// - A record whose store closes is dropped: the widget keeps its text and
//   writes nowhere.

#include "controls/FieldRefusal.h"
#include "store/ManagedObject.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QObject>
#include <QPointer>
#include <QSpinBox>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class Binding : public QObject
{
    Q_OBJECT
public:
    // `show` puts the record's current value into `widget`.
    Binding(QObject *widget, store::ManagedObject *record, QStringList keys, std::function<void()> show,
            QObject *parent);

    store::ManagedObject *record() const { return m_record; }
    QObject *widget() const { return m_widget; }
    // Runs `write` (widget to record) unless the widget is being filled from
    // the record; the record's echo of that write is not shown.
    void commit(const std::function<void()> &write);
    // Shows the record's value now; writes nothing back.
    void refresh();

private:
    QPointer<QObject> m_widget;
    store::ManagedObject *m_record;
    QStringList m_keys;
    std::function<void()> m_show;
    bool m_writing = false;
    bool m_showing = false;
};

// Text for a value and back; `fromText` gives none for a text it cannot read.
template<class T>
struct Formatter
{
    std::function<QString(const T &)> toText;
    std::function<std::optional<T>(const QString &)> fromText;
    // Why a text `fromText` cannot read is refused, and what the field takes
    // instead; a field bound with it says so under itself. None: the value
    // is put back without a word.
    std::function<QString(const QString &typed)> refusal = {};
};

namespace Formatters {
// "90,00 €"; reads German amounts to the cent ("90", "90,5", "80,-",
// "1.234,50 €"); refuses what is none, and a digit beyond the cent.
Formatter<double> currency();
// "0,375 €": a price per unit from 0 €, shown and stored with the decimals
// typed.
Formatter<double> rate();
// Whole numbers from `min` to `max` in German digits ("1.500"), followed by
// one of `units` or not ("45 Minuten"); refuses a text that is no whole
// number ("zehn", "4,5") and one out of range. With `zeroIsEmpty` 0 shows
// as an empty field and an empty field reads as 0.
Formatter<qint64> integer(qint64 min, qint64 max, bool zeroIsEmpty = false, const QStringList &units = {});
}

// A formatted field of a dialog's own, bound to no record: leaving it or
// the dialog's save (FieldRefusal::holdsSave) reads it into the value
// returned, none until a text was read; the field holds unread text until
// then. A refused text stays, with the word, and the value is none.
template<class T>
std::shared_ptr<std::optional<T>> readsInto(QLineEdit *field, Formatter<T> format)
{
    auto value = std::make_shared<std::optional<T>>();
    FieldRefusal::setReader(field, field, [field, format, value](const QString &typed) -> std::optional<QString> {
        *value = format.fromText(typed);
        if (*value)
            field->setText(format.toText(**value));
        if (*value || !format.refusal)
            return std::nullopt;
        return format.refusal(typed) + QLatin1Char('.');
    });
    return value;
}

class Bindings : public QObject
{
    Q_OBJECT
public:
    explicit Bindings(QObject *parent) : QObject(parent) {}

    // Drops every binding; the widgets keep what they show.
    void clear();
    QList<Binding *> bindings() const;

    // A plain text field; writes on every edit.
    template<class R, class Get, class Set>
    Binding *text(QLineEdit *field, R *record, Get get, Set set, const QStringList &keys)
    {
        auto *b = make(field, record, keys, [field, record, get] {
            const QString v = std::invoke(get, record);
            if (field->text() != v)
                field->setText(v);
        });
        connect(field, &QLineEdit::textEdited, b, [b, record, set](const QString &v) {
            b->commit([&] { std::invoke(set, record, v); });
        });
        return b;
    }

    // A text field with a formatter.
    template<class T, class R, class Get, class Set>
    Binding *formatted(QLineEdit *field, R *record, Formatter<T> format, Get get, Set set, const QStringList &keys)
    {
        // Showing the record's value ends a refusal of what was typed, also
        // one about the record bound before.
        auto *b = make(field, record, keys, [field, record, get, format] {
            const QString v = format.toText(T(std::invoke(get, record)));
            if (field->text() != v)
                field->setText(v);
            FieldRefusal::markRead(field);
        });
        // A readable text is written while typing, so a save needs no
        // reading of its own; an unreadable one leaves the value from before
        // the edit in the record, never the readable start of the text.
        auto before = std::make_shared<std::optional<T>>();
        connect(field, &QLineEdit::textEdited, b, [b, record, get, set, format, before](const QString &text) {
            if (!*before)
                *before = T(std::invoke(get, record));
            const std::optional<T> v = format.fromText(text);
            b->commit([&] { std::invoke(set, record, v ? *v : **before); });
        });
        // Reading a text taken shows it as the record holds it. A refused
        // one stays to be mended; the record keeps the value from before,
        // which typing left in it.
        FieldRefusal::setReader(field, b, [b, record, get, set, format, before](const QString &typed) -> std::optional<QString> {
            before->reset();
            const std::optional<T> v = format.fromText(typed);
            if (v || !format.refusal) {
                if (v)
                    b->commit([&] { std::invoke(set, record, *v); });
                b->refresh();
                return std::nullopt;
            }
            const QString stays = format.toText(T(std::invoke(get, record)));
            return format.refusal(typed) + QStringLiteral(". Es gilt weiter ")
                + (stays.isEmpty() ? QStringLiteral("keine Angabe") : stays) + QLatin1Char('.');
        });
        FieldRefusal::markRead(field);
        return b;
    }

    // A multi-line text; writes on every edit.
    template<class R, class Get, class Set>
    Binding *plainText(QPlainTextEdit *field, R *record, Get get, Set set, const QStringList &keys)
    {
        auto *b = make(field, record, keys, [field, record, get] {
            const QString v = std::invoke(get, record);
            if (field->toPlainText() != v)
                field->setPlainText(v);
        });
        connect(field, &QPlainTextEdit::textChanged, b, [b, field, record, set] {
            b->commit([&] { std::invoke(set, record, field->toPlainText()); });
        });
        return b;
    }

    template<class R, class Get, class Set>
    Binding *checked(QAbstractButton *button, R *record, Get get, Set set, const QStringList &keys)
    {
        auto *b = make(button, record, keys, [button, record, get] {
            const bool v = std::invoke(get, record);
            if (button->isChecked() != v)
                button->setChecked(v);
        });
        connect(button, &QAbstractButton::toggled, b, [b, record, set](bool v) {
            b->commit([&] { std::invoke(set, record, v); });
        });
        return b;
    }

    template<class R, class Get, class Set>
    Binding *value(QSpinBox *box, R *record, Get get, Set set, const QStringList &keys)
    {
        auto *b = make(box, record, keys, [box, record, get] {
            const int v = int(std::invoke(get, record));
            if (box->value() != v)
                box->setValue(v);
        });
        connect(box, &QSpinBox::valueChanged, b, [b, record, set](int v) {
            b->commit([&] { std::invoke(set, record, v); });
        });
        return b;
    }

    // The getter gives a QDateTime (an invalid one shows the field's minimum
    // date); the setter receives the chosen day at the stored time of day,
    // or just after it where the clock skips that time on the day chosen.
    // Showing the record's date ends a refusal of a date typed, also one
    // about the record bound before.
    template<class R, class Get, class Set>
    Binding *date(QDateEdit *field, R *record, Get get, Set set, const QStringList &keys)
    {
        auto *b = make(field, record, keys, [field, record, get] {
            const QDateTime v = std::invoke(get, record);
            showDate(field, v.isValid() ? v.date() : field->minimumDate());
        });
        connect(field, &QDateEdit::dateChanged, b, [b, record, get, set](QDate day) {
            // A day the local clock skips whole has no time to store.
            const QDateTime at = dayAtTimeOf(day, std::invoke(get, record));
            if (at.isValid())
                b->commit([&] { std::invoke(set, record, at); });
        });
        return b;
    }

    // The index of a choice list.
    template<class R, class Get, class Set>
    Binding *currentIndex(QComboBox *box, R *record, Get get, Set set, const QStringList &keys)
    {
        auto *b = make(box, record, keys, [box, record, get] {
            const int v = int(std::invoke(get, record));
            if (box->currentIndex() != v)
                box->setCurrentIndex(v);
        });
        connect(box, &QComboBox::currentIndexChanged, b, [b, record, set](int v) {
            if (v >= 0)
                b->commit([&] { std::invoke(set, record, v); });
        });
        return b;
    }

    // Anything else: `show` fills the widget; call commit() on the returned
    // binding from the widget's change signal.
    Binding *custom(QObject *widget, store::ManagedObject *record, const QStringList &keys,
                    std::function<void()> show)
    {
        return make(widget, record, keys, std::move(show));
    }

private:
    Binding *make(QObject *widget, store::ManagedObject *record, const QStringList &keys, std::function<void()> show);
    static void showDate(QDateEdit *field, const QDate &day);
    // `day` at the time of day of `before` (midnight without one).
    static QDateTime dayAtTimeOf(const QDate &day, const QDateTime &before);
};
