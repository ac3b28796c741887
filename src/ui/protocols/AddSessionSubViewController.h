#pragma once
// The new-session form of the page "Session hinzufügen": it edits the
// placeholder session of NewSessionForm (details, the protocols in the boxes
// of the chosen template, a recording, a document, a trip) and "Speichern"
// makes it the active client's next session.
//
// The page hands it the client chosen last: setActiveClient(client).

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AutoCompleteTextField;
class Bindings;
class Client;
class DistanceField;
class NewSessionForm;
class SessionBoxesView;
class SessionDetailsFields;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;

class AddSessionSubViewController : public QWidget
{
    Q_OBJECT
public:
    explicit AddSessionSubViewController(QWidget *parent = nullptr);
    ~AddSessionSubViewController() override;

    // Set while a form is shown; the template preferences run it on closing.
    static inline std::function<void()> reloadProtocolBoxes;

    NewSessionForm &form() { return *m_form; }
    Client *activeClient() const;
    void setActiveClient(Client *client);

    // The new session begins at `start` (an appointment's "Session erstellen").
    void prepareNewSessionAt(const QDateTime &start);
    void SaveNewSession();
    void LoadProtocolBoxes();
    void ChangeSessionTemplate();
    void setTodayButton();

    // The tutorial's hooks: the identifier of each protocol tab picked, and
    // each session saved.
    std::function<void(std::optional<QString>)> tut_tabChanged;
    std::function<void()> tut_addSession;

    QTabWidget *tut_noteboxes() const { return m_tabs; }
    // The tutorial's anchors in the details tab.
    QWidget *tut_sectionAudio = nullptr;
    QWidget *tut_sectionDuration = nullptr;
    QWidget *tut_sectionDate = nullptr;
    QWidget *tut_sessionDocument = nullptr;
    QWidget *tut_detailList = nullptr;
    SessionBoxesView *shortProtocols() const { return m_short; }
    SessionBoxesView *longProtocols() const { return m_long; }
    SessionDetailsFields *details() const { return m_details; }
    QLineEdit *durationField() const;
    QLabel *labelDurationDesc() const;
    QComboBox *templatePopup() const { return m_templates; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *recordingLabel() const { return m_recordingLabel; }
    QLabel *documentLabel() const { return m_documentLabel; }
    QLineEdit *tripFrom() const { return m_tripFrom; }
    QLineEdit *tripTo() const { return m_tripTo; }
    DistanceField *tripDistance() const { return m_tripDistance; }
    QLineEdit *tripReason() const;
    QCheckBox *tripRetour() const { return m_tripRetour; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeDetailsTab();
    void bindBuffer();
    // The trip form edits the placeholder trip; the other session page may
    // have booked it meanwhile, then a fresh one is taken.
    void takeCurrentTripPlaceholder();
    void bindTrip();
    void showGoal();
    void showFiles();
    void fillTemplatePopup();
    void applySettingsVisibility();
    void recreateForm();
    void connectForm();
    // A new session begins now unless the user (or an appointment) set its
    // date and time; the placeholder's own date may be from an earlier showing.
    void takeNowUnlessChosen();

    std::unique_ptr<NewSessionForm> m_form;
    // The buffer's time of day, and the trip's fields.
    Bindings *m_bufferBindings;
    Bindings *m_tripBindings;
    SessionDetailsFields *m_details;
    QTabWidget *m_tabs;
    SessionBoxesView *m_short;
    SessionBoxesView *m_long;
    QComboBox *m_templates;
    QPushButton *m_save;
    QLabel *m_recordingLabel;
    QLabel *m_documentLabel;
    QLineEdit *m_tripFrom;
    QLineEdit *m_tripTo;
    DistanceField *m_tripDistance;
    AutoCompleteTextField *m_tripReason;
    QCheckBox *m_tripRetour;
    QTimeEdit *m_time;
    QLabel *m_goal;
    // Sections the settings show or hide: the time of day, the recording and
    // the client's session goal.
    QWidget *m_timeSection;
    QWidget *m_fileSection;
    QWidget *m_gradeSection;
    bool m_dateChosen = false;
    bool m_takingNow = false;
    QMetaObject::Connection m_dateWatch;
};
