#pragma once
// The tutorial's darkening layer over the main window. It fills its frame
// except one rectangle, the hole, around the control the user is to use
// next; clicks inside the hole reach that control (the layer's mask leaves
// the hole out), clicks elsewhere on it are swallowed. It also carries the
// tutorial's full-size panels: the introduction, the chapter card and the
// end panel.
//
// The step machine sets holeView, coordConvfunc and frameViewFunc and then
// calls setHighlightFrame(); so do window resizes and moves of the hole's
// control (the tutorial shell watches them).

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

class OverlayHole : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayHole(QWidget *parent = nullptr);

    QWidget *profileView = nullptr;
    QWidget *introView = nullptr;
    QWidget *introDetails = nullptr;
    QWidget *endTutView = nullptr;
    QWidget *endTutDetView = nullptr;
    QLabel *img = nullptr;
    QLabel *proTitle = nullptr;
    QLabel *proDes = nullptr;

    // Run by the panels' confirm buttons with 1.
    std::function<void(int)> hanler;
    // The control the hole is around; none: no hole.
    QPointer<QWidget> holeView;
    // The hole in the overlay's parent's coordinates, computed afresh for
    // each use (the controls move with the layout).
    std::function<QRect()> coordConvfunc;
    // Whether the hole is outlined (the small tab headers).
    bool outlined = false;
    // The overlay's own frame in its parent's coordinates.
    std::function<QRect()> frameViewFunc;
    // A control outside the hole that stays usable on every step: the way
    // out of the tutorial.
    QPointer<QWidget> exitControl;

    // The hole in the overlay's own coordinates; empty without one.
    QRect hole() const;
    // Applies frameViewFunc, the mask and redraws.
    void setHighlightFrame();

    void btnSkip_Click();
    void confirmAction();
    // The help pages of the panels' help buttons, by tag.
    static QString helpPath(int tag);
    void tutVisitAction(int tag);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect exitRect() const;
    QWidget *makeCard(QWidget *parent, QWidget **details);
    void placePanels();
};
