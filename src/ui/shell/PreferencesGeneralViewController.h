#pragma once
// The general preferences pane: how clients are named in lists and headers,
// whether inactive profiles are loaded, whether the protocol history is
// offered, and the calendar new appointments go to. Every choice is written into the therapist's settings at once.

#include <QStringList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class Therapist;

class PreferencesGeneralViewController : public QWidget
{
    Q_OBJECT
public:
    explicit PreferencesGeneralViewController(QWidget *parent = nullptr);

    static QString inactiveProfilesMessage()
    {
        return QStringLiteral("Wenn diese Option aktivieren, werden inaktive Profile nicht geladen. Dadurch wird "
                              "startet die Software um einiges schneller, allerdings werden diese dann in "
                              "Statistiken etc. nicht angezeigt.");
    }

    Therapist *therapist() const { return m_therapist; }
    // The entries of the calendar menu: "Standard", then the calendar
    // store's calendars while access is granted.
    QStringList calendarTitles() const;
    // Beside an entry's title (its data), the folder of its calendar.
    static constexpr int folderRole = Qt::UserRole + 1;
    std::optional<QString> calendarAccessError() const;

    // By the radio button's tag: 0 code name, 1 name, 2 name swapped.
    void ShownName(int tag);
    void DoNotLoadInactiveProfiles_Clicked();
    void calendarTitleChanged();

    QRadioButton *cbCodeName = nullptr;
    QRadioButton *cbNameRealname = nullptr;
    QRadioButton *cbRealnameName = nullptr;
    QCheckBox *cbDoNotLoadInactiveProfiles = nullptr;
    // The "Versionen" button of the multi-line protocol boxes.
    QCheckBox *cbShowProtocolDiffUI = nullptr;
    QComboBox *calendarMenu = nullptr;
    QLabel *calendarErrorLabel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fill();

    Therapist *m_therapist = nullptr;
    QButtonGroup *m_naming = nullptr;
};
