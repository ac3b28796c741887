#include "controls/TripFields.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>

namespace TripFields {

void setUpDistance(QDoubleSpinBox *box)
{
    box->setRange(0, 100000);
    box->setSuffix(QStringLiteral(" km"));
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
    rows->addRow(QString(), retourBox);
    return rows;
}

}
