#pragma once

#include <QDialog>

#include <memory>

class QButtonGroup;
class QTextBrowser;
class QTextDocument;

// The terms of use, read-only, with the choice to accept them or not. Every
// way of closing ends the dialog with 1 when "accept" is selected, else 0.
class EulaView : public QDialog
{
    Q_OBJECT
public:
    explicit EulaView(QWidget *parent = nullptr);
    ~EulaView() override;

    // Takes the text over; shown from its beginning.
    void setText(std::unique_ptr<QTextDocument> document);
    bool agbAcceptedVal() const { return m_accepted; }

    void done(int result) override;

    QTextBrowser *rtfText() const { return m_text; }
    QButtonGroup *choices() const { return m_choices; }

public Q_SLOTS:
    // Tag 1 accepts; any other tag does not.
    void agbAccept(int tag);
    void continueButton();

private:
    QTextBrowser *m_text;
    QButtonGroup *m_choices;
    bool m_accepted = false;
};
