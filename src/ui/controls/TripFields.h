#pragma once
// The words and order of a trip's fields, one set for every page that shows
// or takes trips: the session pages, the add-trip sheet and the driving log.

#include <QString>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QWidget;

namespace TripFields {

inline const QString date = QStringLiteral("Datum");
inline const QString from = QStringLiteral("Von");
inline const QString to = QStringLiteral("Nach");
inline const QString distance = QStringLiteral("Distanz");
inline const QString reason = QStringLiteral("Zweck");
inline const QString retour = QStringLiteral("Rückfahrt");

// A distance box in kilometres.
void setUpDistance(QDoubleSpinBox *box);

// A form of the trip's rows, in the one order and wording.
QFormLayout *form(QWidget *parent, QWidget *fromField, QWidget *toField, QWidget *distanceField,
                  QWidget *reasonField, QCheckBox *retourBox);

}
