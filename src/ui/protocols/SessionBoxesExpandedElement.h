#pragma once
// The enlarged editor of a multi-line protocol box: a heading above a large
// text, laid over the whole protocol-box editor that owns it. A box that is
// expanded fills it with its text and header and mirrors every edit made
// here back into itself through one connection, which the next expansion
// and the collapse button cut.

#include <QFrame>

class QLabel;
class QPushButton;
class QTextEdit;

class SessionBoxesExpandedElement : public QFrame
{
    Q_OBJECT
public:
    explicit SessionBoxesExpandedElement(QWidget *parent = nullptr);

    QTextEdit *textBox() const { return m_textBox; }
    QLabel *titleHeader() const { return m_titleHeader; }
    QPushButton *collapseButton() const { return m_collapse; }

    // The box that shows this text now writes to itself on every change;
    // an earlier one no longer does.
    void bindMirror(QMetaObject::Connection mirror);
    // Cuts the mirror; nothing the overlay shows reaches a box any more.
    void disposeBindings();
    bool isMirrored() const { return bool(m_mirror); }

    // The collapse button: cuts the mirror and hides the overlay.
    void collapseOverlay();

private:
    QTextEdit *m_textBox;
    QLabel *m_titleHeader;
    QPushButton *m_collapse;
    QMetaObject::Connection m_mirror;
};
