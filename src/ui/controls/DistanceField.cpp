#include "controls/DistanceField.h"

#include "accounting/Money.h"
#include "controls/FieldRefusal.h"

#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QResizeEvent>

#include <cmath>

DistanceField::DistanceField(QWidget *parent) : QLineEdit(parent), m_unit(new QLabel(QStringLiteral("km"), this))
{
    // Keys that can never make a distance (letters, a minus) do nothing.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,\\s]*")), this));
    m_unit->setProperty("role", QStringLiteral("secondary"));
    m_unit->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_edited = true;
        emit distanceEdited(parse(text));
    });
    // Leaving the field, or a form's save, shows what was taken from the
    // text; a text that is no distance stays as typed, to be mended, the
    // word under the field.
    FieldRefusal::setReader(this, this, [this](const QString &typed) -> std::optional<QString> {
        if (!m_edited)
            return std::nullopt;
        if (const std::optional<double> km = parse(typed))
            setDistance(km);
        else if (typed.trimmed().isEmpty())
            setDistance(std::nullopt);
        return refusal();
    });
    placeUnit();
}

void DistanceField::setDistance(std::optional<double> km)
{
    m_shown = km;
    m_edited = false;
    const QString shown = km ? textOf(*km) : QString();
    if (text() != shown)
        setText(shown);
    FieldRefusal::markRead(this);
}

std::optional<double> DistanceField::distance() const
{
    return m_edited ? parse(text()) : m_shown;
}

namespace {

const QLocale &german()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

}

QString DistanceField::textOf(double km)
{
    // The shortest text that reads back as the same number.
    return std::isfinite(km) ? german().toString(km, 'f', QLocale::FloatingPointShortest) : QString();
}

std::optional<double> DistanceField::parse(const QString &text)
{
    if (text.contains(QLatin1Char('-')))
        return std::nullopt;
    const std::optional<double> km = Money::parseExact(text);
    return km && *km <= maxKm ? km : std::nullopt;
}

std::optional<QString> DistanceField::refusal() const
{
    // A distance shown and not changed is given back, whatever its size.
    const QString typed = text().trimmed();
    if (!m_edited || typed.isEmpty() || parse(typed))
        return std::nullopt;
    const std::optional<double> km = Money::parseExact(typed);
    if (km && *km > maxKm)
        return QStringLiteral("Die Distanz „%1 km“ ist größer als %2 km.").arg(typed, textOf(maxKm));
    return QStringLiteral("Die Distanz „%1“ ist keine Angabe in Kilometern, z. B. 12,5 oder 150.").arg(typed);
}

QSize DistanceField::sizeHint() const
{
    const QSize hint = QLineEdit::sizeHint();
    return {hint.width() + m_unit->sizeHint().width(), hint.height()};
}

QSize DistanceField::minimumSizeHint() const
{
    const QSize hint = QLineEdit::minimumSizeHint();
    // Room for a few digits beside the unit.
    return {hint.width() + m_unit->sizeHint().width() + fontMetrics().horizontalAdvance(QStringLiteral("0000")),
            hint.height()};
}

void DistanceField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeUnit();
}

void DistanceField::placeUnit()
{
    const QSize unit = m_unit->sizeHint();
    const int gap = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    m_unit->setGeometry(width() - unit.width() - 2 * gap, (height() - unit.height()) / 2, unit.width(), unit.height());
    // The digits never run under the unit.
    setTextMargins(0, 0, unit.width() + 2 * gap, 0);
}
