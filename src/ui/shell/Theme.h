#pragma once
// The one look of the program: colours, radii, spacing and fonts.
//
// How pages use it:
// - The program applies Theme::styleSheet() to the application, so every
//   window has it. The shell, the login window and the few windows that can
//   stand alone apply it to themselves as well, so they look the same where
//   they are built without the program (tests, screenshots). Pages and
//   dialogs below them inherit it and set no style sheets of their own.
// - Widgets pick a rule of the sheet by a dynamic property, set before they
//   are shown: setProperty("role", "pageTitle" | "sectionTitle" | "secondary" |
//   "error" | "primary" | "danger" | "link" | "card" | "search").
// - Code that paints (delegates, overlays) takes its colours and sizes from
//   the constants below; no page writes a colour literal.

#include <QColor>
#include <QString>

class QFont;
class QWidget;

namespace Theme {

// Colours
inline const QColor accent{0x2f, 0x5d, 0x62};          // headings, selection, primary buttons
inline const QColor accentHover{0x3b, 0x73, 0x79};
inline const QColor onAccent{0xff, 0xff, 0xff};        // text on the accent colour
inline const QColor text{0x24, 0x37, 0x3a};
inline const QColor textSecondary{0x5f, 0x72, 0x74};   // hints, inactive clients
inline const QColor separator{0xc9, 0xd8, 0xd5};
inline const QColor surface{0xff, 0xff, 0xff, 219};    // the page area (0.86)
inline const QColor panel{0xff, 0xff, 0xff, 199};      // the navigation frame (0.78)
inline const QColor field{0xff, 0xff, 0xff};           // text fields and lists
inline const QColor hover{0x2f, 0x5d, 0x62, 26};       // rows under the pointer (0.10)
inline const QColor avatarBackground{0xe3, 0xef, 0xec};
inline const QColor error{0xb3, 0x26, 0x1e};
inline const QColor danger{0xb3, 0x26, 0x1e};
inline const QColor dangerHover{0xc6, 0x3a, 0x31};
inline const QColor busyShade{0x1e, 0x1e, 0x1e, 150};  // behind a busy message
inline const QColor busyCard{0x14, 0x14, 0x14, 200};
// Everything the tutorial is not pointing at.
inline const QColor tutorialOverlay{0x10, 0x1c, 0x1e, 175};
inline const QColor progressShade{0xff, 0xff, 0xff, 200};
// The same veil where nothing of the page may show through.
inline const QColor progressVeil{0xf4, 0xf7, 0xf6};
// The client charts: the three grade lines and the PID lines, their balloon.
inline const QColor chartBlue{33, 149, 242};
inline const QColor chartRed{243, 67, 54};
inline const QColor chartAmber{254, 192, 7};
inline const QColor chartBalloon{0xff, 0xff, 0xff, 230}; // 0.9
inline const QColor chartBalloonText{0x00, 0x00, 0x00};
inline const QColor paper{0xff, 0xff, 0xff};             // document pages in previews
inline const QColor chartUnpaid{0xb3, 0xb3, 0xb3, 179};  // the unpaid part of the finance pie (0.7 grey, 0.7)
inline const QColor chartGrid{0x66, 0x3d, 0x66, 179};    // grid lines of the finance bar chart (0.7)
// The dashboard's pies: inactive clients and excluded sessions (the grey
// above), paid sessions, unpaid sessions.
inline const QColor chartPaid{0x00, 0xcc, 0x00, 102};    // 0.4
inline const QColor chartOpen{0xff, 0x8c, 0x00, 102};    // 0.4
// The protocol history's differences: inserted text underlined, deleted text
// struck through, each in its own colour on its own background, readable on
// a light and on a dark text field.
struct DiffColors
{
    QColor insertedText, insertedBackground, deletedText, deletedBackground;
};
inline const DiffColors diffOnLight{{0x0b, 0x5a, 0x1d}, {0xcf, 0xf2, 0xd6}, {0x9b, 0x1b, 0x1b}, {0xfa, 0xd7, 0xd7}};
inline const DiffColors diffOnDark{{0xa8, 0xf0, 0xb7}, {0x1d, 0x4a, 0x29}, {0xff, 0xb8, 0xb3}, {0x5e, 0x22, 0x22}};

// Radii
constexpr int radiusPanel = 12;
constexpr int radiusItem = 8;
constexpr int radiusField = 6;

// Spacing
constexpr int spacingTiny = 2;
constexpr int spacingSmall = 4;
constexpr int spacing = 8;
constexpr int spacingLarge = 14;
constexpr int pageMargin = 24;

// Sizes
constexpr int rowHeight = 36;        // navigation and client list rows
constexpr int avatarListSize = 28;   // avatar in a list row
constexpr int avatarPickerSize = 56; // avatar in the avatar selector

// Fonts, relative to the desktop's font so its scaling is kept.
constexpr double pageTitleScale = 1.6;
constexpr double sectionTitleScale = 1.15;
constexpr double productNamePt = 17.0;
constexpr double navigationPt = 10.5;

// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor &color);
// The difference colours that suit a field of this background colour.
const DiffColors &diffColors(const QColor &fieldBackground);
QFont pageTitleFont(const QFont &base);
QFont sectionTitleFont(const QFont &base);

// The one style sheet, built from the values above.
QString styleSheet();
// Sets a widget's "role" property and repolishes it, for roles changed after
// the widget was shown (an error text appearing).
void setRole(QWidget *widget, const char *role);

}
