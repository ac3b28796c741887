#pragma once
// The grade chart of the client profile ("Verlauf"): up to three lines of the
// session grades of the client chosen last in any client list, one check box
// per line and the x-axis mode ("Sessions": one after the other, "Datum": at
// their dates). A click on a dot shows its session's date; a click that
// leaves no point selected opens the session of the point selected last in
// this client's chart on the session view page.

#include "clients/ClientProfileData.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class Client;
class PointChartView;
class Session;

namespace store {
class ObjectNotifier;
}

class ViewClientViewGradesViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ViewClientViewGradesViewController(QWidget *parent = nullptr);

    PointChartView *successGraph;
    QCheckBox *gradeCheckbox1;
    QCheckBox *gradeCheckbox2;
    QCheckBox *gradeCheckbox3;
    QComboBox *xAxisModeBox;

    static QString noDataText() { return QStringLiteral("Nicht genügend Sessions mit Beurteilungen vorhanden"); }

    bool showSuccessGraph1() const { return m_show[0]; }
    void setShowSuccessGraph1(bool v) { setShow(0, v); }
    bool showSuccessGraph2() const { return m_show[1]; }
    void setShowSuccessGraph2(bool v) { setShow(1, v); }
    bool showSuccessGraph3() const { return m_show[2]; }
    void setShowSuccessGraph3(bool v) { setShow(2, v); }
    // 0: at the session dates; any other value: at the session index.
    int xAxisSuccessGraphMode() const { return m_mode; }
    void setXAxisSuccessGraphMode(int mode);

    Client *activeClient() const { return m_activeClient; }
    // The data drawn last.
    const GradeChartData &chartData() const { return m_data; }
    // The session of the point selected last; none when it was deleted.
    Session *selectedSession() const;

    void UpdateSuccessGraph();
    // The chart's "no point selected": opens the session selected last.
    void OpenSelectedSession();

private:
    void setShow(int line, bool v);
    void showClient(Client *client);

    Client *m_activeClient = nullptr;
    QPointer<store::ObjectNotifier> m_activeAlive;
    Session *m_selectedSession = nullptr;
    QPointer<store::ObjectNotifier> m_selectedAlive;
    bool m_show[GradeChartData::lineCount] = {true, true, true};
    int m_mode = 1;
    GradeChartData m_data;
};
