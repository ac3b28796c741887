#pragma once
// The field for a trip's distance, the same on every page that takes one.
// A distance is kilometres, 0 up to a million, written the German way
// ("12,345", "150.000"; a point that cannot group thousands, as in "12.5",
// counts as the decimal comma) and taken with every decimal typed. The
// field shows a distance with every decimal it has, and a distance shown and
// not changed is given back to the digit, so a form saved for another
// field's sake never rounds or cuts it. A text that is no distance is
// refused under the field and holds the form's save (FieldRefusal).

#include <QLineEdit>

#include <optional>

class QLabel;

class DistanceField : public QLineEdit
{
    Q_OBJECT
public:
    explicit DistanceField(QWidget *parent = nullptr);

    // Shows `km`; empty for none.
    void setDistance(std::optional<double> km);
    // The distance last shown, as it was given, until the user changes the
    // text; from then on what the text says. None for an empty text and for
    // one that is no distance.
    std::optional<double> distance() const;
    // Why the text typed is no distance: a German sentence naming it. None
    // for a distance, an empty field and a distance shown and not changed.
    std::optional<QString> refusal() const;

    // Far beyond any trip; a bill still sums larger stored ones.
    static constexpr double maxKm = 1'000'000;

    // "12,345", "150.000": German, every decimal the value has.
    static QString textOf(double km);
    // "12,5", "1.234,5", "150.000", "12.5", "1 234"; none for an empty
    // text, a negative one, one beyond `maxKm` or anything else.
    static std::optional<double> parse(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text: the distance it says now.
    void distanceEdited(std::optional<double> km);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeUnit();

    QLabel *m_unit;
    std::optional<double> m_shown;
    bool m_edited = false;
};
