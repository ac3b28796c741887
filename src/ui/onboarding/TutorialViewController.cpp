/*
 * Builds the tutorial's message panel and links it to the running tutorial through the static
 * TutorialShellViewController::shared. Control goes both ways: the tutorial writes text, warning,
 * progress and button visibility through the setters, and clicks come back as step() or
 * endTutorial(). The property setters update the widget first, then compare with the stored value
 * and emit a signal only on a real change. The panel keeps no step number of its own, so a click
 * just asks the tutorial to go on from where it stands.
 */
#include "onboarding/TutorialViewController.h"

#include "onboarding/TutorialShellViewController.h"
#include "shell/Theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TutorialViewController::TutorialViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tutorialPanel"));
    // A plain QWidget subclass doesn't paint a style sheet background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::pageMargin, Theme::spacingLarge, Theme::pageMargin, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);

    tut_progIndicator = new QProgressBar(this);
    tut_progIndicator->setObjectName(QStringLiteral("tut_progIndicator"));
    // QProgressBar ignores values outside its range: with a maximum of 38, setting 39 would leave
    // the bar where it was.
    tut_progIndicator->setRange(0, progressMaximum);
    tut_progIndicator->setValue(0);
    tut_progIndicator->setTextVisible(false);
    tut_progIndicator->setMaximumHeight(6);
    layout->addWidget(tut_progIndicator);

    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("tutorialText"));
    m_textLabel->setWordWrap(true);
    // Plain text keeps QLabel from guessing at rich text, so markup characters appear as typed
    // while the \n in the step texts still breaks the line.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_warnLabel = new QLabel(this);
    m_warnLabel->setObjectName(QStringLiteral("tutorialWarn"));
    m_warnLabel->setProperty("role", "error");
    m_warnLabel->setWordWrap(true);
    m_warnLabel->setTextFormat(Qt::PlainText);
    // Matches the empty m_warn at the start; setTutorialWarn() shows the label once there is text.
    m_warnLabel->hide();
    texts->addWidget(m_textLabel);
    texts->addWidget(m_warnLabel);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    auto *buttons = new QVBoxLayout;
    continueButton = new QPushButton(QStringLiteral("Weiter"), this);
    continueButton->setObjectName(QStringLiteral("tutorialContinue"));
    continueButton->setProperty("role", "primary");
    skipButton = new QPushButton(QStringLiteral("Tutorial überspringen"), this);
    skipButton->setObjectName(QStringLiteral("tutorialSkip"));
    endButton = new QPushButton(QStringLiteral("Tutorial beenden"), this);
    endButton->setObjectName(QStringLiteral("tutorialEnd"));
    endButton->setToolTip(QStringLiteral("Esc"));
    // Matches m_skipIsHidden being false at the start, so just one of the two exit buttons is
    // shown.
    endButton->hide();
    // "Weiter" keeps its place while a step waits for an action, and the way
    // out lies at the other end of the column: a click meant for "Weiter"
    // never ends the tutorial.
    QSizePolicy keepPlace = continueButton->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    continueButton->setSizePolicy(keepPlace);
    buttons->addWidget(continueButton);
    buttons->addStretch(1);
    buttons->addSpacing(Theme::spacingLarge);
    buttons->addWidget(skipButton);
    buttons->addWidget(endButton);
    row->addLayout(buttons);
    layout->addLayout(row, 1);

    tut_bottomView = new QFrame(this);
    tut_bottomView->setObjectName(QStringLiteral("tut_bottomView"));
    auto *bottom = new QHBoxLayout(tut_bottomView);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto *hint = new QLabel(QStringLiteral("Nur der hervorgehobene Bereich ist während dieses Schritts bedienbar. "
                                           "Mit \"Weiter\" geht es zum nächsten Schritt."),
                            tut_bottomView);
    hint->setProperty("role", "secondary");
    hint->setWordWrap(true);
    bottom->addWidget(hint);
    layout->addWidget(tut_bottomView);

    connect(continueButton, &QPushButton::clicked, this, &TutorialViewController::btnContinue_Click);
    connect(skipButton, &QPushButton::clicked, this, &TutorialViewController::btnSkip_Click);
    // Both exit buttons share one handler, so skipping and ending take the same path.
    connect(endButton, &QPushButton::clicked, this, &TutorialViewController::btnSkip_Click);

    // Registration happens only here, so the shell controller must already exist for the panel to
    // reach it this way.
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->tutorialView = this;
}

// The button is set even when the flag is unchanged, which corrects a button that was shown or
// hidden directly. The flag is stored before the signal, so a slot reads the new value.
void TutorialViewController::setContinueIsHidden(bool hidden)
{
    continueButton->setHidden(hidden);
    if (m_continueIsHidden == hidden)
        return;
    m_continueIsHidden = hidden;
    Q_EMIT continueIsHiddenChanged(hidden);
}

void TutorialViewController::setSkipIsHidden(bool hidden)
{
    skipButton->setHidden(hidden);
    // The end button is always the opposite of the skip button, so hiding one never leaves the
    // panel without an exit.
    endButton->setHidden(!hidden);
    if (m_skipIsHidden == hidden)
        return;
    m_skipIsHidden = hidden;
    Q_EMIT skipIsHiddenChanged(hidden);
}

void TutorialViewController::setTutorialText(const QString &text)
{
    m_textLabel->setText(text);
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT tutorialTextChanged(text);
}

void TutorialViewController::setTutorialWarn(const QString &warn)
{
    m_warnLabel->setText(warn);
    // An empty warning also hides the label. Clearing twice emits once at most, since the second
    // empty text equals the stored one.
    m_warnLabel->setHidden(warn.isEmpty());
    if (m_warn == warn)
        return;
    m_warn = warn;
    Q_EMIT tutorialWarnChanged(warn);
}

// The bar itself holds the value, so there is no second copy to keep in step.
int TutorialViewController::progress() const
{
    return tut_progIndicator->value();
}

void TutorialViewController::setProgress(int value)
{
    tut_progIndicator->setValue(value);
}

void TutorialViewController::btnContinue_Click()
{
    // The pointer is tested at each click because the panel can exist without a running tutorial.
    // After a failed check, the click simply repeats that check.
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->step();
}

void TutorialViewController::btnSkip_Click()
{
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->endTutorial();
}
