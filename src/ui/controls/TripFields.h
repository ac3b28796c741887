#pragma once
// The words and order of a trip's fields, one set for every page that shows
// or takes trips: the session pages, the add-trip sheet and the driving log.

#include <QString>

class Binding;
class Bindings;
class DistanceField;
class DrivingLog;
class QCheckBox;
class QFormLayout;
class QWidget;

namespace TripFields {

inline const QString date = QStringLiteral("Datum");
inline const QString from = QStringLiteral("Von");
inline const QString to = QStringLiteral("Nach");
inline const QString distance = QStringLiteral("Distanz");
inline const QString reason = QStringLiteral("Zweck");
inline const QString retour = QStringLiteral("Rückfahrt");

// Ties the field to the trip's distance: what is typed is stored as typed,
// an emptied field stores none.
Binding *bindDistance(Bindings *bindings, DistanceField *field, DrivingLog *trip);

// "12,345 km": a distance as every page shows it.
QString distanceText(double km);

// A form of the trip's rows, in the one order and wording.
QFormLayout *form(QWidget *parent, QWidget *fromField, QWidget *toField, QWidget *distanceField,
                  QWidget *reasonField, QCheckBox *retourBox);

}
