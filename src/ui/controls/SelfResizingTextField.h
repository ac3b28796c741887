#pragma once
// A wrapping text field that is as high as its text (or, while empty, its
// placeholder). Return and Tab append a line break or tab at the end of the
// text, not at the caret.

#include <QPlainTextEdit>

#include <functional>

class SelfResizingTextField : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SelfResizingTextField(QWidget *parent = nullptr);

    // Runs after the height followed a change of the text.
    std::function<void()> updatedHeightDelegate;

    // The height the field takes for its current text and width.
    int measuredHeight() const;
    void updateHeight();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void appendAtEnd(const QString &character);
};
