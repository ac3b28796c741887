/*
 * Builds the form for a new client and turns its input into a client of the current therapist. The
 * constructor creates the widgets, then setNewClient() takes a placeholder client and bindForm()
 * ties the fields to it, so input reaches the model through the bindings. SaveNewClient() checks
 * that model, completes the client, adds it to the therapist and calls setNewClient() with a fresh
 * placeholder. The substitute person has a separate set of bindings, because it can come and go
 * while the client stays.
 */
#include "clients/ManageClientViewController.h"

#include "clients/ClientPageParts.h"
#include "clients/PersonPropertyTextboxes.h"
#include "controls/AvatarSelectorView.h"
#include "controls/Binding.h"
#include "controls/ErrorTextBox.h"
#include "controls/FieldRefusal.h"
#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/Person.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "onboarding/TutorialShellViewController.h"
#include "shell/GeneralHelpers.h"
#include "shell/MessageBox.h"
#include "shell/Theme.h"
#include "shell/UserNotification.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ClientPageParts;

// Both sections must be built before setNewClient() runs, because bindForm() uses their widgets
// without a null check.
ManageClientViewController::ManageClientViewController(QWidget *parent)
    : QWidget(parent), m_bindings(new Bindings(this)), m_substituteBindings(new Bindings(this))
{
    setObjectName(QStringLiteral("manageClient"));
    auto *content = new QWidget;
    auto *columns = new QHBoxLayout;
    columns->setSpacing(Theme::spacingLarge);
    columns->addWidget(makePersonalSection(), 1, Qt::AlignTop);
    columns->addWidget(makeFurtherSection(), 1, Qt::AlignTop);

    btnSaveButton = new QPushButton(QStringLiteral("Profil hinzufügen"), content);
    btnSaveButton->setObjectName(QStringLiteral("btnSave"));
    btnSaveButton->setProperty("role", QStringLiteral("primary"));
    btnSaveButton->setDefault(true);
    connect(btnSaveButton, &QPushButton::clicked, this, &ManageClientViewController::btnSave);

    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(Theme::pageMargin, Theme::spacingLarge, Theme::pageMargin, Theme::pageMargin);
    contentLayout->setSpacing(Theme::spacingLarge);
    contentLayout->addLayout(columns);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSaveButton);
    contentLayout->addLayout(buttons);
    contentLayout->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches the background filling of its widget on, so this has to
    // follow that call; set earlier, it would be overwritten.
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Without a therapist no placeholder is made: newClient() stays null and SaveNewClient()
    // returns at its first check.
    if (TherapistManager::currentTherapist)
        setNewClient(Client::createDummy());
    // After a restore the form starts again on the restored store.
    connect(&CoreDataManager::shared(), &CoreDataManager::userDataDidSwap, this, [this] {
        if (TherapistManager::currentTherapist)
            setNewClient(Client::createDummy());
    });
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->manageClientView = this;
}

// Only creates widgets; their values arrive later through bindForm(). The rows of the substitute
// person sit in a container of their own inside the card, so that they can be shown and hidden
// together.
QWidget *ManageClientViewController::makePersonalSection()
{
    QVBoxLayout *body = nullptr;
    persnalView = card(QStringLiteral("Persönliche Daten"), this, &body);
    persnalView->setObjectName(QStringLiteral("persnalView"));
    auto *form = new QFormLayout;
    form->setSpacing(Theme::spacing);
    tut_tbName = new ErrorTextBox(persnalView);
    tut_tbName->setObjectName(QStringLiteral("tbCodeName"));
    tut_tbName->setPlaceholderText(QStringLiteral("höchstens 10 Zeichen"));
    // This sets only the hint. What stops a save with such a name is the validateCodeName() check
    // in SaveNewClient().
    tut_tbName->setErrorToolTip(QStringLiteral("Der Code-Name darf nicht leer oder länger als 10 Zeichen sein!"));
    tut_tbRealName = new QLineEdit(persnalView);
    tut_tbRealName->setObjectName(QStringLiteral("tbFirstName"));
    tut_lastName = new QLineEdit(persnalView);
    tut_lastName->setObjectName(QStringLiteral("tbLastName"));
    // The names come first: typing them proposes a code name.
    form->addRow(rowLabel(QStringLiteral("Vorname"), persnalView), tut_tbRealName);
    form->addRow(rowLabel(QStringLiteral("Nachname"), persnalView), tut_lastName);
    form->addRow(rowLabel(QStringLiteral("Code-Name"), persnalView), tut_tbName);
    contactFields = addContactRows(form, QStringLiteral("tb"), persnalView);
    body->addLayout(form);
    personPropertyClientPerson = new PersonPropertyTextboxes(persnalView);
    personPropertyClientPerson->setObjectName(QStringLiteral("personPropertyClientPerson"));
    body->addWidget(personPropertyClientPerson);

    cbSubstitutePerson = new QCheckBox(QStringLiteral("Vertretungsperson (z. B. Erziehungsberechtigte)"), persnalView);
    cbSubstitutePerson->setObjectName(QStringLiteral("cbSubstitutePerson"));
    body->addSpacing(Theme::spacing);
    body->addWidget(cbSubstitutePerson);
    m_substituteFields = new QWidget(persnalView);
    auto *substitute = new QVBoxLayout(m_substituteFields);
    substitute->setContentsMargins(0, 0, 0, 0);
    auto *substituteForm = new QFormLayout;
    tbSubstituteFirstName = new QLineEdit(m_substituteFields);
    tbSubstituteFirstName->setObjectName(QStringLiteral("tbSubstituteFirstName"));
    tbSubstituteLastName = new QLineEdit(m_substituteFields);
    tbSubstituteLastName->setObjectName(QStringLiteral("tbSubstituteLastName"));
    substituteForm->addRow(rowLabel(QStringLiteral("Vorname"), m_substituteFields), tbSubstituteFirstName);
    substituteForm->addRow(rowLabel(QStringLiteral("Nachname"), m_substituteFields), tbSubstituteLastName);
    substituteContactFields = addContactRows(substituteForm, QStringLiteral("tbSubstitute"), m_substituteFields);
    substitute->addLayout(substituteForm);
    personPropertySubstitutePerson = new PersonPropertyTextboxes(m_substituteFields);
    personPropertySubstitutePerson->setObjectName(QStringLiteral("personPropertySubstitutePerson"));
    substitute->addWidget(personPropertySubstitutePerson);
    body->addWidget(m_substituteFields);
    // Stays hidden until substitutePersonChanged() finds a substitute person on the bound client.
    m_substituteFields->hide();
    return persnalView;
}

QWidget *ManageClientViewController::makeFurtherSection()
{
    QVBoxLayout *body = nullptr;
    weiternView = card(QStringLiteral("Weitere Daten"), this, &body);
    weiternView->setObjectName(QStringLiteral("weiternView"));
    auto *form = new QFormLayout;
    form->setSpacing(Theme::spacing);

    cbUseUnits = new QCheckBox(QStringLiteral("Einheitenmodus"), weiternView);
    cbUseUnits->setObjectName(QStringLiteral("cbUseUnits"));
    auto *help = new QToolButton(weiternView);
    help->setObjectName(QStringLiteral("unitModeHelp"));
    help->setText(QStringLiteral("?"));
    help->setToolTip(QStringLiteral("Was ist der Einheitenmodus?"));
    connect(help, &QToolButton::clicked, this, &ManageClientViewController::unitModeHelp_Clicked);
    auto *unitRow = new QHBoxLayout;
    unitRow->addWidget(cbUseUnits);
    unitRow->addWidget(help);
    unitRow->addStretch(1);
    form->addRow(unitRow);

    labelCostInfo2 = new QLabel(QStringLiteral("Länge einer Einheit (Minuten)"), weiternView);
    cbUnitModeLength = new QLineEdit(weiternView);
    cbUnitModeLength->setObjectName(QStringLiteral("tbUnitLength"));
    form->addRow(labelCostInfo2, cbUnitModeLength);

    // Created without a text; bindForm() passes it to bindBillingFields() together with the unit
    // checkbox and the cost field.
    labelCostInfo = new QLabel(weiternView);
    labelCostInfo->setObjectName(QStringLiteral("labelCostInfo"));
    tut_tbCostPerHour = new QLineEdit(weiternView);
    tut_tbCostPerHour->setObjectName(QStringLiteral("tbCostPerHour"));
    form->addRow(labelCostInfo, tut_tbCostPerHour);

    tbGoalNumber = new QLineEdit(weiternView);
    tbGoalNumber->setObjectName(QStringLiteral("tbGoalNumber"));
    tbGoalNumber->setPlaceholderText(QStringLiteral("kein Ziel"));
    form->addRow(QStringLiteral("Geplante Sessions"), tbGoalNumber);
    body->addLayout(form);

    auto *avatarTitle = new QLabel(QStringLiteral("Avatar"), weiternView);
    body->addSpacing(Theme::spacing);
    body->addWidget(avatarTitle);
    avatarSelector = new AvatarSelectorView(weiternView);
    avatarSelector->setMinimumHeight(260);
    body->addWidget(avatarSelector, 1);
    return weiternView;
}

// Hides the button only. btnSave() and SaveNewClient() can still be called from code.
void ManageClientViewController::setHideSaveButton(bool hide)
{
    m_hideSaveButton = hide;
    btnSaveButton->setHidden(hide);
}

Therapist *ManageClientViewController::therapist() const
{
    return TherapistManager::currentTherapist;
}

// The old connection is cut first. A saved client lives on outside the form, and if it were
// deleted later, its destroyed signal would otherwise empty the form that already holds the next
// placeholder. The new connection resets the form to null when the bound client dies, so
// m_newClient does not dangle.
void ManageClientViewController::setNewClient(Client *client)
{
    QObject::disconnect(m_clientGone);
    m_newClient = client;
    if (m_newClient)
        m_clientGone = connect(m_newClient->notifier(), &QObject::destroyed, this, [this] { setNewClient(nullptr); });
    personPropertyClientPerson->setPerson(client ? client->person() : nullptr);
    personPropertySubstitutePerson->setPerson(client ? client->substitutePerson() : nullptr);
    bindForm();
}

// Both sets of bindings are cleared before the null check, so nothing stays tied to the previous
// client even when there is no new one. A null client disables the whole form.
void ManageClientViewController::bindForm()
{
    m_bindings->clear();
    m_substituteBindings->clear();
    Client *c = m_newClient;
    setEnabled(c != nullptr);
    if (!c)
        return;
    if (Person *p = c->person()) {
        m_bindings->text(tut_tbName, p, &Person::codeName, &Person::setCodeName, {Person::Keys::codeName});
        // The two name fields of the client use the accessors that also compute a code name. The
        // substitute person below is bound to the plain first and last name, as its part of the
        // form has no code name field.
        m_bindings->text(tut_tbRealName, p, &Person::firstNameComputeCodename, &Person::setFirstNameComputeCodename,
                         {Person::Keys::firstName});
        m_bindings->text(tut_lastName, p, &Person::lastNameComputeCodename, &Person::setLastNameComputeCodename,
                         {Person::Keys::lastName});
        bindContactFields(m_bindings, p, contactFields);
    }
    bindBillingFields(m_bindings, c, {cbUseUnits, cbUnitModeLength, tut_tbCostPerHour, labelCostInfo, tbGoalNumber});
    // The returned binding is the context object of the connection below, which therefore ends
    // when the binding is destroyed and does not pile up with each new client. Qt calls slots in
    // the order they were connected, so that connect() must stay after checked().
    Binding *substitute =
        m_bindings->checked(cbSubstitutePerson, c, &Client::substitutePersonUsed, &Client::setSubstitutePersonUsed,
                            {Client::Keys::substitutePerson, Client::Keys::substitutePersonUsed});
    // After the binding made or removed the person.
    connect(cbSubstitutePerson, &QCheckBox::toggled, substitute, [this] { substitutePersonChanged(); });
    // Brings the substitute rows in line with the client just bound, without waiting for a toggle
    // of the checkbox.
    substitutePersonChanged();
}

// Reads the substitute person from the client instead of the checkbox, so the rows follow what the
// model holds. The old bindings are cleared before the early return; otherwise the hidden fields
// would stay bound to a person that is no longer the substitute.
void ManageClientViewController::substitutePersonChanged()
{
    Person *substitute = m_newClient ? m_newClient->substitutePerson() : nullptr;
    personPropertySubstitutePerson->setPerson(substitute);
    m_substituteBindings->clear();
    m_substituteFields->setVisible(substitute != nullptr);
    if (!substitute)
        return;
    m_substituteBindings->text(tbSubstituteFirstName, substitute, &Person::firstName, &Person::setFirstName,
                               {Person::Keys::firstName});
    m_substituteBindings->text(tbSubstituteLastName, substitute, &Person::lastName, &Person::setLastName,
                               {Person::Keys::lastName});
    bindContactFields(m_substituteBindings, substitute, substituteContactFields);
}

void ManageClientViewController::unitModeHelp_Clicked()
{
    MessageBox::Show(QStringLiteral("Im Einheitenmodus wird beim Hinzufügen einer neuen Session nicht die Dauer (in "
                                    "Minuten) sondern in Einheiten angegeben. Die Dauer einer Einheit wird in der Box "
                                    "darunter in Minuten angegeben."));
}

// Matches exactly, including case. Qt's == treats a null and an empty string as equal, so null is
// tested separately: a null name finds clients with no person or a null code name, while "" finds
// only clients whose code name is empty but set. The list is empty without a therapist.
QList<Client *> ManageClientViewController::ClientsWithSameCodeName(const QString &codeName)
{
    QList<Client *> same;
    const Therapist *t = TherapistManager::currentTherapist;
    if (!t)
        return same;
    for (Client *c : t->prop_clients()) {
        const Person *p = c->person();
        const QString other = p ? p->codeName() : QString();
        if ((other.isNull() && codeName.isNull()) || (!other.isNull() && !codeName.isNull() && other == codeName))
            same.append(c);
    }
    return same;
}

void ManageClientViewController::btnSave()
{
    SaveNewClient();
}

// The checks come first and the changes after them. Each early return leaves the placeholder bound
// with its input, so the user can correct it and save again.
void ManageClientViewController::SaveNewClient()
{
    Therapist *t = therapist();
    Client *client = m_newClient;
    if (!t || !client || FieldRefusal::holdsSave(this))
        return;
    Person *person = client->person();
    const QString codeName = person ? person->codeName() : QString();

    // A duplicate code name is only a warning: the save goes on when the question is confirmed.
    if (!ClientsWithSameCodeName(codeName).isEmpty()
        && !MessageBox::Question(QStringLiteral("Zwei Profile haben den selben Namen. Dies könnte zu Verwirrungen "
                                                "führen. Wollen Sie fortfahren?"),
                                 QStringLiteral("Achtung")))
        return;
    // A result that tests true means the code name was rejected.
    if (client->validateCodeName()) {
        MessageBox::Show(QStringLiteral("Dieser CodeName ist leider nicht möglich. Er darf weder leer, noch länger "
                                        "als 10 Zeichen sein."),
                         QStringLiteral("Falsches Eingabeformat"));
        return;
    }
    // Two cleared name fields make a name of one blank, which is no name.
    const std::optional<QString> name = person ? person->minimalName() : std::nullopt;
    // A client without a person has no name here either and ends with the same message.
    if (!name || name->trimmed().isEmpty()) {
        MessageBox::Show(QStringLiteral("Dieser \"Echter Name\" ist leider nicht möglich. Er darf nicht leer sein"),
                         QStringLiteral("Falsches Eingabeformat"));
        return;
    }

    // From here on there is no early return, so the client is completed and added in one pass.
    client->setId(GetUniqueCode());
    // With no picture chosen, the open tab decides the default: "Man" gives man_default, and any
    // other tab gives woman_default.
    if (const auto first = avatarSelector->selectedItem1())
        client->setAvatar1(first->name());
    else
        client->setAvatar1(avatarSelector->selectedTabIdentifier() == QLatin1String("Man")
                               ? QStringLiteral("man_default")
                               : QStringLiteral("woman_default"));
    // The second avatar has no default; without a choice a null string is stored, which replaces
    // an earlier value.
    if (const auto second = avatarSelector->selectedItem2())
        client->setAvatar2(second->name());
    else
        client->setAvatar2(QString());
    client->setConnectCallId(codeName);
    // The tutorial's hook runs after the id and avatars are set, but before the client is added to
    // the therapist.
    if (tut_addClient)
        tut_addClient();
    client->setSessions({});
    client->setCustomerNumber(GetNextCustomerNumber());
    t->addClient(client);
    // An empty field means no goal and is stored as 0. The text must be read before setNewClient()
    // below binds the field to the next placeholder.
    if (tbGoalNumber->text().isEmpty())
        client->setGoalNumberOfSessions(0);
    // The billing values of this client become the therapist's defaults. They are written before
    // the next placeholder is created.
    if (Settings *s = t->settings()) {
        s->setDefaultUnitDuration(client->unitDuration());
        s->setDefaultCostPerHour(client->costPerHour());
        s->setDefaultUseUnitsAsDuration(client->useUnitsAsDuration());
    }
    client->setDateTimeCreated(QDateTime::currentDateTime());
    // The next client starts without the picture chosen for this one.
    avatarSelector->AvatarSelectorMan()->clearSelection();
    // This replaces m_newClient, but the local client and the copied codeName still belong to the
    // client just added, so the notice below names the right one.
    setNewClient(Client::createDummy());
    // Saves once, after the added client is complete and the next placeholder has been created.
    CoreDataManager::shared().SaveData();
    // The notice reports the save, so it follows it.
    UserNotification::NewNotify(QStringLiteral("KlientIn hinzugefügt"),
                                QStringLiteral("KlientIn ") + codeName + QStringLiteral(" wurde erfolgreich hinzugefügt!"),
                                UserNotification::categories::info);
}
