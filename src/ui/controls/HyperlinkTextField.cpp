#include "controls/HyperlinkTextField.h"

#include "shell/DesktopOpener.h"

#include <QMouseEvent>
#include <QUrl>

HyperlinkTextField::HyperlinkTextField(QWidget *parent) : HyperlinkTextField(QString(), parent) {}

HyperlinkTextField::HyperlinkTextField(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    m_color = palette().color(QPalette::Link);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    applyStyle();
}

void HyperlinkTextField::setColor(const QColor &color)
{
    m_color = color;
    applyStyle();
}

void HyperlinkTextField::setUnderlined(bool underlined)
{
    m_underlined = underlined;
    applyStyle();
}

void HyperlinkTextField::applyStyle()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color);
    setPalette(p);
    QFont f = font();
    f.setUnderline(m_underlined);
    setFont(f);
}

void HyperlinkTextField::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    const QUrl url(m_href, QUrl::StrictMode);
    if (!m_href.isEmpty() && url.isValid() && !url.scheme().isEmpty())
        DesktopOpener::openUrl(url);
    if (clickAction)
        clickAction();
}
