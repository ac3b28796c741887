/*
 * Connects a trip's distance with its input field in both directions, formats distances, and
 * builds the form that trip pages share.
 */
#include "controls/TripFields.h"

#include "controls/Binding.h"
#include "controls/DistanceField.h"
#include "model/DrivingLog.h"

#include <QCheckBox>
#include <QFormLayout>

namespace TripFields {

Binding *bindDistance(Bindings *bindings, DistanceField *field, DrivingLog *trip)
{
    auto *b = bindings->custom(field, trip, {DrivingLog::Keys::distance},
                               [field, trip] { field->setDistance(trip->distance()); });
    // The binding is the connection's context object, so edits stop arriving once it is destroyed
    // and the captured b is not used after that.
    QObject::connect(field, &DistanceField::distanceEdited, b,
                     [b, trip](std::optional<double> km) { b->commit([&] { trip->setDistance(km); }); });
    return b;
}

QString distanceText(double km)
{
    return DistanceField::textOf(km) + QStringLiteral(" km");
}

QFormLayout *form(QWidget *parent, QWidget *fromField, QWidget *toField, QWidget *distanceField,
                  QWidget *reasonField, QCheckBox *retourBox)
{
    auto *rows = new QFormLayout(parent);
    rows->addRow(from, fromField);
    rows->addRow(to, toField);
    rows->addRow(distance, distanceField);
    rows->addRow(reason, reasonField);
    retourBox->setText(retour);
    // The checkbox carries its own text, so the row label stays empty.
    rows->addRow(QString(), retourBox);
    return rows;
}

}
