#pragma once
// The one preferences window: its panes sit in tabs; every request to show it
// names the tab to bring forward.

#include <QWidget>

class QTabWidget;

class PreferencesWindowController : public QWidget
{
    Q_OBJECT
public:
    // The tab indices that callers name.
    enum Pane { General = 0, TherapistPane = 1, SessionTemplates = 2, DocumentTemplates = 3, Finances = 4 };

    explicit PreferencesWindowController(QWidget *parent = nullptr);

    void showWindow(int tabIndex);
    QTabWidget *tabView() const { return m_tabs; }
    // Puts a subsystem's pane in place of the empty one; takes ownership.
    void setPane(int index, QWidget *pane);

private:
    QTabWidget *m_tabs = nullptr;
};
