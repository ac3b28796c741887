#pragma once
// The preferences pane of the practitioner profile: name, address,
// profession, therapy method, bank details and payment term of the logged-in
// therapist. Every edit goes straight into the record.

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class TherapistProfile;

class PreferencesTherapistViewController : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesTherapistViewController(QWidget *parent = nullptr);

    std::shared_ptr<TherapistProfile> therapist() const { return m_therapist; }

    QLineEdit *tbName = nullptr;
    QLineEdit *tbAdressStreetHouse = nullptr;
    QLineEdit *tbAdressVillage = nullptr;
    QLineEdit *tbProfession = nullptr;
    QLineEdit *tbPsychotherapyType = nullptr;
    QPlainTextEdit *tbBankData = nullptr;
    QSpinBox *nbDaysForPayment = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setTherapist(std::shared_ptr<TherapistProfile> therapist);
    void fill();

    std::shared_ptr<TherapistProfile> m_therapist;
    QLabel *m_noProfile = nullptr;
    bool m_filling = false;
};
