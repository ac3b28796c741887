#pragma once
// The finance pane of the preferences window: the reference-number format
// with its codeword menu, live preview, first validation problem, earlier
// formats and start value; the own transaction types; the use of the driving
// log; the cash register (HelloCash or cbird), its test mode and own receipt
// layouts.

#include "finances/ReferenceNumberFormatEditor.h"
#include "shell/Segues.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class Bindings;
class CustomTypeListModel;
class Settings;
class Therapist;

class PreferencesFinances : public QWidget, public SegueEnclosureSource
{
    Q_OBJECT
public:
    explicit PreferencesFinances(QWidget *parent = nullptr);
    ~PreferencesFinances() override;

    Therapist *therapist() const;
    Settings *settings() const;
    ReferenceNumberFormatEditor &editor() { return m_editor; }

    // Reference-number section.
    QLineEdit *formatField = nullptr;
    QComboBox *addCodewordMenu = nullptr;
    QList<QLabel *> futureBillCodes;
    QLabel *errorLabel = nullptr;
    QSpinBox *refNrOffsetBox = nullptr;
    QCheckBox *refNrOffsetForCurrentYearOnlyBox = nullptr;
    QPlainTextEdit *pastFormatsView = nullptr;
    void AbortFormatBtnClick();
    void SaveFormatBtnClick();

    // Own transaction types.
    QTableView *tableViewCustomTransactiontype = nullptr;
    QPushButton *helpOwnTransactiontypeButton = nullptr;
    // The sheet just opened, for tests and screenshots.
    QDialog *openAddTransactionSheet();
    void removeOwnTransaction();

    QCheckBox *useDrivingLogBox = nullptr;
    // The practice's own cost per kilometre, which bills charge for trips.
    QLineEdit *costPerKmField = nullptr;
    // Says why a typed rate was not taken, until the next one is typed. A
    // rate refused when the window closes or another tab is shown is told
    // in a box.
    QLabel *costPerKmRefusal = nullptr;

    // Cash register.
    QLineEdit *api_token = nullptr;
    QLineEdit *cbirdNumberField = nullptr;
    QProgressBar *loadingIndicator = nullptr;
    QLabel *registerState = nullptr;
    QCheckBox *testModeBox = nullptr;
    QCheckBox *customInvoicesBox = nullptr;
    QPushButton *brunnelhavenHelpButton = nullptr;
    QPushButton *vatHelpButton = nullptr;
    bool loading() const { return m_loading; }
    void activateBrunnelhaven_Click();
    void cbridActivate_Click();
    void deactivateBrunnelhaven_Click();
    void testMode_changed();
    void customInvoices_changed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildFormatSection();
    QWidget *buildTypesSection();
    QWidget *buildDrivingLogSection();
    QWidget *buildRegisterSection();
    void loadEditor();
    void showEditor();
    void showPreview();
    void showRegister();
    void setLoading(bool on);

    ReferenceNumberFormatEditor m_editor;
    CustomTypeListModel *m_types = nullptr;
    Bindings *m_drivingLogBindings = nullptr;
    Therapist *m_loadedFor = nullptr;
    QMetaObject::Connection m_therapistChanged;
    bool m_loading = false;
    bool m_showing = false;
};
