/*
 * Paints a rounded, borderless rectangle in a theme colour; the public fields are read at each
 * repaint.
 */
#include "controls/VisualEffectBackground.h"

#include "shell/Theme.h"

#include <QPainter>

VisualEffectBackground::VisualEffectBackground(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VisualEffectBackground::updateEffect()
{
    update();
}

void VisualEffectBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color = material == Material::panel ? Theme::panel : Theme::surface;
    // Emphasis raises the opacity by 30 and stops at the maximum: 100 becomes 130, 240 becomes
    // 255.
    if (isEmphasized)
        color.setAlpha(qMin(255, color.alpha() + 30));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect(), Theme::radiusItem, Theme::radiusItem);
}
