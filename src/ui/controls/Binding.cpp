#include "controls/Binding.h"

#include "accounting/Money.h"

Binding::Binding(QObject *widget, store::ManagedObject *record, QStringList keys, std::function<void()> show,
                 QObject *parent)
    : QObject(parent), m_widget(widget), m_record(record), m_keys(std::move(keys)), m_show(std::move(show))
{
    if (!m_record)
        return;
    store::ObjectNotifier *n = m_record->notifier();
    connect(n, &store::ObjectNotifier::changed, this, [this](const QString &key) {
        if (!m_writing && m_keys.contains(key))
            refresh();
    });
    connect(n, &QObject::destroyed, this, [this] { m_record = nullptr; });
}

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
    b->refresh();
    return b;
}

namespace Formatters {

namespace {

QString notAnAmount(const QString &typed)
{
    const QString t = typed.trimmed();
    return t.isEmpty() ? QStringLiteral("Es wurde kein Betrag eingegeben")
                       : QStringLiteral("„%1“ ist kein gültiger Betrag").arg(t);
}

}

Formatter<double> currency()
{
    return {[](const double &v) { return Money::euroText(v); }, [](const QString &t) { return Money::parse(t); },
            [](const QString &typed) {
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

Formatter<qint64> integer(bool zeroIsEmpty)
{
    return {[zeroIsEmpty](const qint64 &v) { return zeroIsEmpty && v == 0 ? QString() : QString::number(v); },
            [zeroIsEmpty](const QString &t) -> std::optional<qint64> {
                const QString s = t.trimmed();
                if (s.isEmpty())
                    return zeroIsEmpty ? std::optional<qint64>(0) : std::nullopt;
                bool ok = false;
                const qint64 v = s.toLongLong(&ok);
                return ok ? std::optional<qint64>(v) : std::nullopt;
            }};
}

}
