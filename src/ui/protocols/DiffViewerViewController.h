#pragma once
// The change-history window of one protocol box: steps through the stored
// versions of its text, showing either the full text or the marked
// difference to the version before. Opened by the multi-line boxes, titled
// "Protokollverlauf: " and the box's header, in front of the window of the box
// (its parent); it closes with Escape or its button and deletes itself.

#include "protocols/DiffViewerState.h"

#include <QWidget>

class DatedDiff;
class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;

class DiffViewerViewController : public QWidget
{
    Q_OBJECT
public:
    explicit DiffViewerViewController(QWidget *parent = nullptr);

    // The box's change records, oldest first; shows the newest version.
    void setCrushedDiffs(const QList<DatedDiff *> &records);

    const DiffViewerState &state() const { return m_state; }
    void prevChange_Click();
    void nextChange_Click();
    // 0 full text, 1 difference.
    void setViewStyle(int style);

    QLabel *statusLabel() const { return m_status; }
    QPushButton *prevButton() const { return m_prev; }
    QPushButton *nextButton() const { return m_next; }
    QTextEdit *fullTextView() const { return m_fullText; }
    QTextEdit *differenceView() const { return m_difference; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void showDifference();

    DiffViewerState m_state;
    QLabel *m_status;
    QPushButton *m_prev;
    QPushButton *m_next;
    QButtonGroup *m_style;
    QStackedWidget *m_pages;
    QTextEdit *m_fullText;
    QTextEdit *m_difference;
};
