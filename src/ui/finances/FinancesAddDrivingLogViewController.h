#pragma once
// The dialog that records trips in the driving log: date, start, destination,
// distance and reason, optionally with the return trip. It edits the stored
// placeholder trip, so an unfinished entry is there again next time; each
// "Hinzufügen" files the entry and offers a fresh placeholder.

#include <QDialog>

class DistanceField;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class Bindings;
class DrivingLog;

class FinancesAddDrivingLogViewController : public QDialog
{
    Q_OBJECT
public:
    explicit FinancesAddDrivingLogViewController(QWidget *parent = nullptr);

    bool retour = false;
    DrivingLog *newDrivingLog() const { return m_newDrivingLog; }

    void btnAddDrivingLog_Click();

    QDateEdit *dateField() const { return m_date; }
    QLineEdit *fromField() const { return m_from; }
    QLineEdit *toField() const { return m_to; }
    DistanceField *distanceField() const { return m_distance; }
    QLineEdit *reasonField() const { return m_reason; }
    QCheckBox *retourBox() const { return m_retour; }
    QPushButton *addButton() const { return m_add; }

private:
    void bind();

    DrivingLog *m_newDrivingLog = nullptr;
    Bindings *m_bindings = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    DistanceField *m_distance = nullptr;
    QLineEdit *m_reason = nullptr;
    QCheckBox *m_retour = nullptr;
    QPushButton *m_add = nullptr;
};
