#pragma once
// Slides a page in from the right edge of the presenting view in half a
// second and keeps it pinned there at full height; dismissal slides it out
// and removes it.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;

class VerticalPageAnimation : public QObject
{
    Q_OBJECT
public:
    static constexpr int durationMs = 500;

    explicit VerticalPageAnimation(QObject *parent = nullptr);
    void animatePresentation(QWidget *presented, QWidget *presenting);
    void animateDismissal(QWidget *presented, QWidget *presenting);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the page at the presenting view's right edge at its full height.
    void pin();

    QPointer<QWidget> m_presented;
    QPointer<QWidget> m_presenting;
    QPointer<QPropertyAnimation> m_slideIn;
    bool m_pinned = false;
};

class VerticalPageAnimationSegue
{
public:
    // The animation lives as long as the presenting view.
    static VerticalPageAnimation *perform(QWidget *source, QWidget *destination);
};
