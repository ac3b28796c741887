#pragma once
// A label for a name of any length beside a column that must stay whole:
// the text wraps at spaces and, where a single word is wider than the room,
// inside the word. It never asks for more width than a few letters, so what
// stands beside it keeps its room; the whole text is its tooltip.

#include <QLabel>

class QTextLayout;

class WordBreakingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WordBreakingLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text laid out in lines of `width`; the height they take.
    qreal layOut(QTextLayout &layout, qreal width) const;
};
