/*
 * Lays the tutorial's dark layer over a window and leaves open only the control of the current
 * step and the way out. setHighlightFrame() reads frameViewFunc, coordConvfunc, holeView and
 * exitControl, sizes the overlay, cuts both places out of its mask and centres the cards. Presses
 * in the cut-outs reach the controls below, while the event handlers swallow the rest. Three
 * cards, hidden at first, carry the introduction, the chapter text and the end; their buttons call
 * hanler, end the tutorial or open a help page.
 */
#include "onboarding/OverlayHole.h"

#include "onboarding/TutorialShellViewController.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopOpener.h"
#include "shell/Theme.h"

#include <QFont>

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// The tag serves twice: it names the button, as in "tutorialHelp3", and it selects the page in
// helpPath(). The overlay is the connection's context object, so the lambda cannot run after the
// overlay is gone.
QPushButton *helpButton(const QString &text, int tag, OverlayHole *overlay, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("role", "link");
    button->setObjectName(QStringLiteral("tutorialHelp%1").arg(tag));
    QObject::connect(button, &QPushButton::clicked, overlay, [overlay, tag] { overlay->tutVisitAction(tag); });
    return button;
}

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}

OverlayHole::OverlayHole(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tutorialOverlay"));
    // Until other functions are set, both return a null rectangle: the overlay has no size and no
    // hole.
    coordConvfunc = [] { return QRect(); };
    frameViewFunc = [] { return QRect(); };
    setGeometry(QRect());

    // The introduction: what the tutorial does, start or skip.
    introView = makeCard(this, &introDetails);
    introView->setObjectName(QStringLiteral("introView"));
    {
        // The cast holds because makeCard() gives every card a QVBoxLayout. introDetails and
        // introView point to the same widget.
        auto *layout = static_cast<QVBoxLayout *>(introDetails->layout());
        auto *title = new QLabel(QStringLiteral("Willkommen bei Sorvalin"), introDetails);
        title->setFont(Theme::pageTitleFont(title->font()));
        title->setProperty("role", "pageTitle");
        layout->addWidget(title);
        layout->addWidget(wrapped(QStringLiteral("Dieses Tutorial führt Sie einmal durch die wichtigsten Abläufe: Sie "
                                                 "legen ein Profil an, schreiben eine Session mit Protokollen, erstellen "
                                                 "dazu eine Transaktion mit Rechnung, markieren sie als bezahlt, buchen "
                                                 "eine Ausgabe und exportieren Dateien.\nDie Transaktionen des Tutorials "
                                                 "werden an seinem Ende wieder gelöscht."),
                                  introDetails));
        auto *help = new QHBoxLayout;
        help->addWidget(helpButton(QStringLiteral("Erste Schritte"), 1, this, introDetails));
        help->addWidget(helpButton(QStringLiteral("Anleitungen"), 2, this, introDetails));
        help->addStretch(1);
        layout->addLayout(help);
        auto *buttons = new QHBoxLayout;
        auto *skip = new QPushButton(QStringLiteral("Tutorial überspringen"), introDetails);
        skip->setObjectName(QStringLiteral("overlaySkip"));
        connect(skip, &QPushButton::clicked, this, &OverlayHole::btnSkip_Click);
        auto *start = new QPushButton(QStringLiteral("Tutorial starten"), introDetails);
        start->setObjectName(QStringLiteral("overlayConfirm"));
        start->setProperty("role", "primary");
        connect(start, &QPushButton::clicked, this, &OverlayHole::confirmAction);
        buttons->addWidget(skip);
        buttons->addStretch(1);
        buttons->addWidget(start);
        layout->addLayout(buttons);
    }

    // The chapter card: its title and description are set by the steps.
    profileView = makeCard(this, nullptr);
    profileView->setObjectName(QStringLiteral("profileView"));
    {
        auto *layout = static_cast<QVBoxLayout *>(profileView->layout());
        proTitle = new QLabel(QStringLiteral("Profil hinzufügen"), profileView);
        proTitle->setObjectName(QStringLiteral("proTitle"));
        proTitle->setFont(Theme::pageTitleFont(proTitle->font()));
        proTitle->setProperty("role", "pageTitle");
        proDes = wrapped(QStringLiteral("Wir werden nun ein neues Profil anlegen.\nKlicken Sie dafür auf den Menüpunkt "
                                        "\"Profil hinzufügen\"."),
                         profileView);
        proDes->setObjectName(QStringLiteral("proDes"));
        layout->addWidget(proTitle);
        layout->addWidget(proDes);
    }

    // The end: what was left behind, where to read on.
    endTutView = makeCard(this, &endTutDetView);
    endTutView->setObjectName(QStringLiteral("endTutView"));
    {
        auto *layout = static_cast<QVBoxLayout *>(endTutDetView->layout());
        img = new QLabel(endTutDetView);
        img->setObjectName(QStringLiteral("img"));
        img->setPixmap(QIcon(QStringLiteral(":/images/navigation/home.svg")).pixmap(64, 64));
        img->setAlignment(Qt::AlignCenter);
        layout->addWidget(img);
        auto *title = new QLabel(QStringLiteral("Geschafft!"), endTutDetView);
        title->setFont(Theme::pageTitleFont(title->font()));
        title->setProperty("role", "pageTitle");
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        layout->addWidget(wrapped(QStringLiteral("Sie kennen nun die wichtigsten Abläufe von Sorvalin. Das Profil und "
                                                 "die Session bleiben erhalten, die Transaktionen des Tutorials werden "
                                                 "jetzt gelöscht.\nWeitere Anleitungen finden Sie auf unserer Hilfeseite."),
                                  endTutDetView));
        auto *help = new QHBoxLayout;
        help->addWidget(helpButton(QStringLiteral("Einstellungen"), 3, this, endTutDetView));
        help->addWidget(helpButton(QStringLiteral("Kalender"), 4, this, endTutDetView));
        help->addStretch(1);
        layout->addLayout(help);
        auto *done = new QPushButton(QStringLiteral("Tutorial beenden"), endTutDetView);
        done->setObjectName(QStringLiteral("overlayEnd"));
        done->setProperty("role", "primary");
        connect(done, &QPushButton::clicked, this, &OverlayHole::confirmAction);
        layout->addWidget(done, 0, Qt::AlignRight);
    }

    // Hidden explicitly, so showing the overlay does not bring the cards up; each needs its own
    // show().
    introView->hide();
    profileView->hide();
    endTutView->hide();
}

// The parent owns the card. details may be null; otherwise it receives the card itself, not an
// inner widget. Callers rely on the layout being a QVBoxLayout and cast to it.
QWidget *OverlayHole::makeCard(QWidget *parent, QWidget **details)
{
    auto *card = new QFrame(parent);
    card->setProperty("role", "card");
    card->setFixedWidth(520);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(Theme::pageMargin, Theme::pageMargin, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacingLarge);
    if (details)
        *details = card;
    return card;
}

// Gives the hole in the overlay's own coordinates, or a null rectangle when nothing is
// highlighted. coordConvfunc answers in the parent's coordinates, so the overlay's position is
// taken off: with the overlay at (0, 40), a control at (100, 140) gives a hole at (100, 100).
QRect OverlayHole::hole() const
{
    if (!holeView || !coordConvfunc)
        return QRect();
    const QRect inParent = coordConvfunc();
    return inParent.isValid() ? inParent.translated(-pos()) : QRect();
}

// The window comparison comes first because mapTo() needs an ancestor of the control as its
// target.
QRect OverlayHole::exitRect() const
{
    if (!exitControl || !exitControl->isVisible() || exitControl->window() != window())
        return QRect();
    // Both positions are taken in the window and subtracted, so control and overlay need not share
    // a parent. A control at (900, 60) and an overlay at (200, 40) give (700, 20).
    return QRect(exitControl->mapTo(window(), QPoint()) - mapTo(window(), QPoint()), exitControl->size());
}

// The mask is a snapshot of where the controls are now, so call this again after a highlighted
// control has moved or the step has changed.
void OverlayHole::setHighlightFrame()
{
    // The geometry comes first, since hole() and exitRect() both depend on the overlay's position.
    if (frameViewFunc)
        setGeometry(frameViewFunc());
    // Inside the hole and over the way out the overlay is not there at all:
    // presses reach the control below.
    QRegion region(rect());
    // Subtracting a null rectangle changes nothing, so a step without a hole masks nothing out
    // here.
    region -= hole();
    region -= exitRect();
    setMask(region);
    // Needed even when the size stays the same and no resize event comes: a step may have changed
    // the text of a card and so its height.
    placePanels();
    update();
}

// Hidden cards are placed too, so they are in position once shown. A card of 500 by 300 in an
// overlay of 1000 by 700 gets its corner at (250, 200). In an overlay smaller than the card the
// offset turns negative and the card sticks out equally on both sides.
void OverlayHole::placePanels()
{
    for (QWidget *panel : {introView, profileView, endTutView}) {
        panel->adjustSize();
        const QSize size = panel->sizeHint();
        panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }
}

void OverlayHole::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect h = hole();
    // One region, filled once: the four bands around the hole never darken
    // twice where they overlap.
    QRegion shade(rect());
    shade -= h;
    shade -= exitRect();
    painter.setClipRegion(shade);
    painter.fillRect(rect(), Theme::tutorialOverlay);
    if (outlined && !h.isEmpty()) {
        QColor line = Theme::accent;
        line.setAlphaF(0.9);
        painter.setPen(QPen(line, 2));
        painter.setBrush(Qt::NoBrush);
        // The outline lies wholly outside the hole, where the clip lets it be drawn. For a hole
        // from x = 100 to 180 the lines run along 99 and 181, and the pen of width 2 covers 98 to
        // 100 and 180 to 182.
        painter.drawRect(QRectF(h).adjusted(-1, -1, 1, 1));
    }
}

void OverlayHole::mousePressEvent(QMouseEvent *event)
{
    // Outside the hole (the mask keeps the hole's presses away) nothing
    // below may be used.
    event->accept();
}

// QWidget's own handler ignores the event, which would pass it on to the parent widget.
void OverlayHole::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void OverlayHole::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

// An ignored wheel event would travel to the parent and could scroll the page under the overlay.
void OverlayHole::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

// Only the cards are moved here; the mask is renewed by setHighlightFrame().
void OverlayHole::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePanels();
}

// Does nothing when there is no running controller to end.
void OverlayHole::btnSkip_Click()
{
    if (TutorialShellViewController::shared)
        TutorialShellViewController::shared->endTutorial();
}

// Both the start button and the end button arrive here, and hanler gets 1 from either, so it has
// to know by itself which card was up.
void OverlayHole::confirmAction()
{
    if (hanler)
        hanler(1);
}

// Tag 1 has no case of its own: it shares the default with unknown tags, so every tag yields a
// path.
QString OverlayHole::helpPath(int tag)
{
    switch (tag) {
    case 2:
        return QStringLiteral("/support/solutions/folders/62000167023");
    case 3:
        return QStringLiteral("/support/solutions/articles/62000229425-7-1-windows-einstellungen");
    case 4:
        return QStringLiteral("/support/solutions/articles/62000217007-6-1-sorvalin-kalender");
    default:
        return QStringLiteral("/support/solutions/folders/62000167018");
    }
}

// Takes scheme and host from the configured help link and replaces its path. Query and fragment
// are cleared because they belong to the link's original page.
void OverlayHole::tutVisitAction(int tag)
{
    QUrl url = AppDelegate::links().help;
    url.setPath(helpPath(tag));
    url.setQuery(QString());
    url.setFragment(QString());
    if (DesktopOpener::openUrl(url))
        std::puts("default browser was successfully opened");
}
