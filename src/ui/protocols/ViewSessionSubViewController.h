#pragma once
// The section of the page "Session bearbeiten": one recorded session with its
// fields, its protocol boxes, its recording and document, its trip, the
// exclusion from the finances, its deletion and the move to another client.
// It shows whatever globalSelectedSession() names last; files always go to
// the folders of the session's own client.

#include <QPointer>
#include <QWidget>

#include <functional>

class AutoCompleteTextField;
class Bindings;
class Client;
class DistanceField;
class HyperlinkTextField;
class Session;
class SessionBoxesView;
class SessionDetailsFields;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;

class ViewSessionSubViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ViewSessionSubViewController(QWidget *parent = nullptr);
    ~ViewSessionSubViewController() override;

    // Set while a section is shown; the template preferences run it on closing.
    static inline std::function<void()> reloadProtocolBoxes;

    Session *activeSession() const { return m_session; }
    void setActiveSession(Session *session);
    Client *activeClient() const { return m_client; }
    void setActiveClient(Client *client) { m_client = client; }

    void LoadProtocolBoxes();
    void DeleteSession();
    void AddOrOpenRecording();
    void AddOrOpenDocument();
    // false when the file stays (declined or not removable).
    bool DeleteRecording();
    bool DeleteDocument();
    void ToggleIgnoreInFinance();
    void AddDrivingLog();
    void MoveSession();
    // The reference-number link: the finances page shows the earnings of
    // the session's bill; nothing without a number.
    void ShowBilledTransaction();
    // The session's long protocol as a workbook, opened when written.
    void ExportLongProtocol();
    QString ignoreInFinanceText() const;

    SessionBoxesView *shortProtocolsView() const { return m_short; }
    SessionBoxesView *longProtocolsView() const { return m_long; }
    SessionDetailsFields *details() const { return m_details; }
    QTabWidget *tabs() const { return m_tabs; }
    QPushButton *recordingButton() const { return m_recording; }
    QPushButton *documentButton() const { return m_document; }
    QPushButton *ignoreButton() const { return m_ignore; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *moveButton() const { return m_move; }
    QPushButton *exportButton() const { return m_export; }
    HyperlinkTextField *billCodeLink() const { return m_billCodeLink; }
    QLabel *titleLabel() const { return m_title; }
    QLineEdit *tripFrom() const { return m_tripFrom; }
    QLineEdit *tripTo() const { return m_tripTo; }
    DistanceField *tripDistance() const { return m_tripDistance; }
    QLineEdit *tripReason() const;
    QCheckBox *tripRetour() const { return m_tripRetour; }
    QPushButton *addTripButton() const { return m_addTrip; }
    QLabel *tripStatus() const { return m_tripStatus; }

    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void bindSession();
    // The session's trip into the trip form.
    void showTrip();
    enum class Removal { removed, declined, failed };
    Removal deleteFile(QUrl (Session::*get)() const, void (Session::*set)(const QUrl &));
    void addOrOpen(bool recording);

    Client *m_client = nullptr;
    Session *m_session = nullptr;
    Bindings *m_bindings;
    SessionDetailsFields *m_details;
    QTabWidget *m_tabs;
    QScrollArea *m_detailsScroll;
    // Side by side where the section is wide enough, else one under the other.
    QBoxLayout *m_columns;
    QBoxLayout *m_actions;
    SessionBoxesView *m_short;
    SessionBoxesView *m_long;
    QLabel *m_title;
    QLineEdit *m_cost;
    QPushButton *m_recording;
    QPushButton *m_recordingDelete;
    QPushButton *m_document;
    QPushButton *m_documentDelete;
    QPushButton *m_ignore;
    QPushButton *m_delete;
    QPushButton *m_move;
    QPushButton *m_export;
    QPushButton *m_addTrip;
    HyperlinkTextField *m_billCodeLink;
    QLineEdit *m_tripFrom;
    QLineEdit *m_tripTo;
    DistanceField *m_tripDistance;
    AutoCompleteTextField *m_tripReason;
    QCheckBox *m_tripRetour;
    QLabel *m_tripStatus;
};
