#pragma once
// The tutorial's message panel below the shell: the instruction, a warning
// after a failed check, the progress and the continue and skip buttons. It
// only shows what the step machine sets; its buttons call back into the
// running tutorial.

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

class TutorialViewController : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool continueIsHidden READ continueIsHidden WRITE setContinueIsHidden NOTIFY continueIsHiddenChanged)
    Q_PROPERTY(bool skipIsHidden READ skipIsHidden WRITE setSkipIsHidden NOTIFY skipIsHiddenChanged)
    Q_PROPERTY(QString tutorialText READ tutorialText WRITE setTutorialText NOTIFY tutorialTextChanged)
    Q_PROPERTY(QString tutorialWarn READ tutorialWarn WRITE setTutorialWarn NOTIFY tutorialWarnChanged)
public:
    static constexpr int progressMaximum = 38;

    explicit TutorialViewController(QWidget *parent = nullptr);

    QProgressBar *tut_progIndicator = nullptr;
    QFrame *tut_bottomView = nullptr;
    QPushButton *continueButton = nullptr;
    QPushButton *skipButton = nullptr;
    // The way out once the tutorial has begun: on every step where the skip
    // button is hidden, and usable through the overlay.
    QPushButton *endButton = nullptr;

    bool continueIsHidden() const { return m_continueIsHidden; }
    void setContinueIsHidden(bool hidden);
    bool skipIsHidden() const { return m_skipIsHidden; }
    void setSkipIsHidden(bool hidden);
    QString tutorialText() const { return m_text; }
    void setTutorialText(const QString &text);
    QString tutorialWarn() const { return m_warn; }
    void setTutorialWarn(const QString &warn);
    int progress() const;
    void setProgress(int value);

    void btnContinue_Click();
    void btnSkip_Click();

Q_SIGNALS:
    void continueIsHiddenChanged(bool hidden);
    void skipIsHiddenChanged(bool hidden);
    void tutorialTextChanged(const QString &text);
    void tutorialWarnChanged(const QString &warn);

private:
    bool m_continueIsHidden = false;
    bool m_skipIsHidden = false;
    QString m_text;
    QString m_warn;
    QLabel *m_textLabel = nullptr;
    QLabel *m_warnLabel = nullptr;
};
