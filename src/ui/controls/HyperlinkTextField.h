#pragma once
// A text that acts as a link: coloured, underlined, a pointing hand over it;
// a click opens `href` with the desktop's program and then runs clickAction.

#include <QColor>
#include <QLabel>

#include <functional>

class HyperlinkTextField : public QLabel
{
    Q_OBJECT
public:
    explicit HyperlinkTextField(QWidget *parent = nullptr);
    explicit HyperlinkTextField(const QString &text, QWidget *parent = nullptr);

    QString href() const { return m_href; }
    void setHref(const QString &href) { m_href = href; }
    // The desktop's link colour unless set.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool underlined() const { return m_underlined; }
    void setUnderlined(bool underlined);

    std::function<void()> clickAction;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void applyStyle();

    QString m_href;
    QColor m_color;
    bool m_underlined = true;
};
