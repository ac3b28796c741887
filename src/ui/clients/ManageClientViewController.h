#pragma once
// The form "Neues Profil" that creates a client. It edits the placeholder
// client "DummyClient" in place, so typed input survives leaving the page;
// saving turns the placeholder into a client of the therapist and puts a
// fresh placeholder in its place.

#include "clients/ClientPageParts.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class AvatarSelectorView;
class Bindings;
class Client;
class ErrorTextBox;
class PersonPropertyTextboxes;
class Therapist;

class ManageClientViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ManageClientViewController(QWidget *parent = nullptr);

    QLineEdit *cbUnitModeLength = nullptr;
    QLabel *labelCostInfo = nullptr;
    AvatarSelectorView *avatarSelector = nullptr;
    QLabel *labelCostInfo2 = nullptr;
    QLineEdit *tbGoalNumber = nullptr;
    ErrorTextBox *tut_tbName = nullptr;
    QLineEdit *tut_tbRealName = nullptr;
    QLineEdit *tut_tbCostPerHour = nullptr;
    QWidget *persnalView = nullptr;
    QWidget *weiternView = nullptr;
    QLineEdit *tut_lastName = nullptr;
    QCheckBox *cbUseUnits = nullptr;
    QCheckBox *cbSubstitutePerson = nullptr;
    QLineEdit *tbSubstituteFirstName = nullptr;
    QLineEdit *tbSubstituteLastName = nullptr;
    ClientPageParts::ContactFields contactFields;
    ClientPageParts::ContactFields substituteContactFields;
    QPushButton *btnSaveButton = nullptr;
    // Set by the tutorial.
    std::function<void()> tut_addClient;
    PersonPropertyTextboxes *personPropertyClientPerson = nullptr;
    PersonPropertyTextboxes *personPropertySubstitutePerson = nullptr;

    bool hideSaveButton() const { return m_hideSaveButton; }
    void setHideSaveButton(bool hide);

    Client *newClient() const { return m_newClient; }
    // Binds the form to the client and hands its persons to the two boxes.
    void setNewClient(Client *client);
    Therapist *therapist() const;

    // The save button.
    void btnSave();
    void SaveNewClient();
    // After the substitute person was switched on or off.
    void substitutePersonChanged();
    void unitModeHelp_Clicked();

    // The therapist's clients whose code name is exactly this one.
    static QList<Client *> ClientsWithSameCodeName(const QString &codeName);

private:
    void bindForm();
    QWidget *makePersonalSection();
    QWidget *makeFurtherSection();

    Client *m_newClient = nullptr;
    QMetaObject::Connection m_clientGone;
    Bindings *m_bindings;
    Bindings *m_substituteBindings;
    QWidget *m_substituteFields = nullptr;
    bool m_hideSaveButton = false;
};
