/*
 * Turns the constants of the theme into what widgets take: fonts scaled from a base font, colours
 * written for a style sheet, and the sheet itself. The sheet starts as a template with named
 * placeholders, which are replaced one key after another. Its rules pick widgets by object name,
 * class or role property, so a role changed later needs setRole to polish the widget again. The
 * sheet is not cached; each call builds it anew.
 */
#include "shell/Theme.h"

#include <QFont>
#include <QStyle>
#include <QWidget>

namespace Theme {

// Alpha is written on the scale of 0 to 255, not as a fraction: surface becomes
// rgba(255,255,255,219).
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Lightness is the mean of the largest and the smallest colour channel. White gives 1.0 and takes
// the colours for light fields; 0x1e in all three channels gives about 0.12 and takes those for
// dark ones. Exactly 0.5 counts as light, and alpha plays no part.
const DiffColors &diffColors(const QColor &fieldBackground)
{
    return fieldBackground.lightnessF() < 0.5 ? diffOnDark : diffOnLight;
}

// The base must have its size in points, since pointSizeF gives -1 for a font sized in pixels. A
// base of 10 points gives a title of 16.
QFont pageTitleFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * pageTitleScale);
    f.setBold(true);
    return f;
}

// The same rule for the base holds here; 10 points become 11.5.
QFont sectionTitleFont(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * sectionTitleScale);
    f.setBold(true);
    return f;
}

QString styleSheet()
{
    // A placeholder runs straight into its unit: %rPanelpx becomes 12px and %productpt becomes
    // 17pt. A new placeholder needs an entry in the table below, or its name stays in the finished
    // sheet.
    const QString sheet = QStringLiteral(
        // The shell
        "#tabView { background: %surface; border-radius: %rPanelpx; margin: %bigpx %bigpx %bigpx %smallpx; }"
        "#navbarAllFrame { background: %panel; border-radius: %rPanelpx; }"
        "#productName { color: %accent; font-size: %productpt; font-weight: 600; padding: %smallpx %spacepx; }"
        "#navigationSeparator { background: %separator; }"
        "#navigationBar QListView { background: transparent; color: %text; font-size: %navpt; outline: 0; }"
        "#navigationBar QListView::item { height: %rowpx; padding-left: 6px; border-radius: %rItempx; }"
        "#navigationBar QListView::item:hover { background: %hover; }"
        "#navigationBar QListView::item:selected { background: %accent; color: %onAccent; }"
        // Texts
        "QLabel[role=\"pageTitle\"], QLabel[role=\"sectionTitle\"] { color: %accent; }"
        "QLabel[role=\"secondary\"] { color: %secondary; }"
        "QLabel[role=\"error\"] { color: %error; }"
        // Buttons
        "QPushButton[role=\"primary\"] { background: %accent; color: %onAccent; border: none;"
        " border-radius: %rFieldpx; padding: 6px 16px; }"
        "QPushButton[role=\"primary\"]:hover { background: %accentHover; }"
        "QPushButton[role=\"primary\"]:disabled { background: %separator; }"
        "QPushButton[role=\"danger\"] { background: %danger; color: %onAccent; border: none;"
        " border-radius: %rFieldpx; padding: 6px 16px; }"
        "QPushButton[role=\"danger\"]:hover { background: %dangerHover; }"
        "QPushButton[role=\"danger\"]:disabled { background: %separator; }"
        "QPushButton[role=\"link\"] { color: %accent; text-decoration: underline; border: none;"
        " background: transparent; padding: 2px 4px; }"
        // Framed groups on a page
        "QFrame[role=\"card\"] { background: %field; border: 1px solid %separator; border-radius: %rItempx; }"
        // The client list
        "#clientListPane { background: transparent; }"
        "#clientListView { background: %field; border: 1px solid %separator; border-radius: %rItempx;"
        " color: %text; outline: 0; }"
        "#clientListView::item { padding: 2px %smallpx; }"
        "#clientListView::item:hover { background: %hover; }"
        "#clientListView::item:selected { background: %accent; color: %onAccent; }"
        "QLineEdit[role=\"search\"] { border: 1px solid %separator; border-radius: %rFieldpx; padding: 3px 6px;"
        " background: %field; }"
        // The finances page
        "#financesPage QChartView, #financesDetail QScrollArea, #accountingFinanceStackPanel"
        " { background: transparent; }"
        "#financesDetail { background: %field; border: 1px solid %separator; border-radius: %rItempx; }"
        // Its lists, not the days of a date field's calendar, which a border
        // would cut short.
        "#financesPage ClickableTableView { background: %field; border: 1px solid %separator;"
        " border-radius: %rItempx; color: %text; outline: 0; }"
        "#financesPage ClickableTableView::item:selected { background: %accent; color: %onAccent; }"
        // Overlays
        "#loginOverlay { background-color: %busyShade; }"
        "#loginOverlay QLabel { color: %onAccent; font-weight: bold; padding: 12px 28px;"
        " background-color: %busyCard; border-radius: %rItempx; }");
    QString out = sheet;
    // The order counts where one key begins another: %accentHover must come before %accent, and
    // %dangerHover before %danger. The other way round, %accentHover would end up as
    // rgba(47,93,98,255)Hover, which is no colour.
    const std::pair<const char *, QString> values[] = {
        {"%surface", css(surface)},
        {"%panel", css(panel)},
        {"%accentHover", css(accentHover)},
        {"%accent", css(accent)},
        {"%onAccent", css(onAccent)},
        {"%separator", css(separator)},
        {"%secondary", css(textSecondary)},
        {"%text", css(text)},
        {"%hover", css(hover)},
        {"%field", css(field)},
        {"%error", css(error)},
        {"%dangerHover", css(dangerHover)},
        {"%danger", css(danger)},
        {"%busyShade", css(busyShade)},
        {"%busyCard", css(busyCard)},
        {"%rPanel", QString::number(radiusPanel)},
        {"%rItem", QString::number(radiusItem)},
        {"%rField", QString::number(radiusField)},
        {"%big", QString::number(spacingLarge)},
        {"%small", QString::number(spacingSmall)},
        {"%space", QString::number(spacing)},
        {"%row", QString::number(rowHeight)},
        {"%product", QString::number(productNamePt)},
        {"%nav", QString::number(navigationPt)},
    };
    // The inserted values hold no percent sign, so a later key cannot match inside them.
    for (const auto &[key, value] : values)
        out.replace(QLatin1String(key), value);
    return out;
}

// Rules that select by a property are matched when the widget is polished, so setting the property
// alone would leave a widget already shown with its old look.
void setRole(QWidget *widget, const char *role)
{
    widget->setProperty("role", QString::fromLatin1(role));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

}
