/*
 * Shows the versions held by m_state, either as full text or as a marked difference, in two
 * read-only views on a stack. m_state decides which version and which view are shown. The handlers
 * change m_state and then call refresh, which carries the state over to the widgets, so a new
 * control should follow the same path and not set the widgets itself.
 */
#include "protocols/DiffViewerViewController.h"

#include "model/DatedDiff.h"
#include "shell/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QTextEdit *readOnlyText(const QString &name, QWidget *parent)
{
    auto *text = new QTextEdit(parent);
    text->setObjectName(name);
    text->setReadOnly(true);
    return text;
}

}

// A dialog-type window: window managers keep only those in front of the
// window they belong to; a plain one fell behind it at a click. The maximize
// button stays for long protocols.
DiffViewerViewController::DiffViewerViewController(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
    , m_status(new QLabel(this))
    , m_prev(new QPushButton(QStringLiteral("Vorherige"), this))
    , m_next(new QPushButton(QStringLiteral("Nächste"), this))
    , m_style(new QButtonGroup(this))
    , m_pages(new QStackedWidget(this))
    , m_fullText(readOnlyText(QStringLiteral("fullText"), this))
    , m_difference(readOnlyText(QStringLiteral("difference"), this))
{
    setObjectName(QStringLiteral("diffViewer"));
    // close() deletes the window, so it has to be created with new, and a pointer kept elsewhere
    // ends with it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 480);
    // A parent's style sheet also applies to its children; a window without a parent has to bring
    // its own.
    if (!parent)
        setStyleSheet(Theme::styleSheet());

    m_status->setObjectName(QStringLiteral("selectionStatus"));
    m_status->setProperty("role", QStringLiteral("secondary"));
    m_prev->setObjectName(QStringLiteral("prevChange"));
    m_next->setObjectName(QStringLiteral("nextChange"));
    connect(m_prev, &QPushButton::clicked, this, &DiffViewerViewController::prevChange_Click);
    connect(m_next, &QPushButton::clicked, this, &DiffViewerViewController::nextChange_Click);

    auto *fullText = new QRadioButton(QStringLiteral("Ganzer Text"), this);
    fullText->setObjectName(QStringLiteral("viewFullText"));
    auto *difference = new QRadioButton(QStringLiteral("Änderungen"), this);
    difference->setObjectName(QStringLiteral("viewDifference"));
    // The ids 0 and 1 are the values setViewStyle receives and the ones refresh looks up, so they
    // have to match in all three places.
    m_style->addButton(fullText, 0);
    m_style->addButton(difference, 1);
    // idClicked comes from a click, not from setChecked, so refresh can set the buttons without
    // calling back into setViewStyle.
    connect(m_style, &QButtonGroup::idClicked, this, &DiffViewerViewController::setViewStyle);

    m_pages->addWidget(m_fullText);
    m_pages->addWidget(m_difference);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(Theme::spacing);
    bar->addWidget(m_prev);
    bar->addWidget(m_next);
    bar->addSpacing(Theme::spacingLarge);
    bar->addWidget(m_status, 1);
    bar->addWidget(fullText);
    bar->addWidget(difference);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);
    layout->addLayout(bar);
    layout->addWidget(m_pages, 1);
    auto *close = new QPushButton(QStringLiteral("Schließen"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);
    // Brings buttons and texts in line with the state before there are any records.
    refresh();
}

void DiffViewerViewController::keyPressEvent(QKeyEvent *event)
{
    // As a dialog does: Escape reaches the window from whatever has the focus.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Other keys, and Escape together with a modifier, get the usual treatment.
    QWidget::keyPressEvent(event);
}

void DiffViewerViewController::setCrushedDiffs(const QList<DatedDiff *> &records)
{
    QList<DiffViewerState::Record> values;
    values.reserve(records.size());
    // Takes only the diff and the date from each record, in the given order; the pointers
    // themselves aren't kept. The list must not contain null.
    for (const DatedDiff *d : records)
        values.append({d->crushedDiffv2(), d->diffDatev2()});
    m_state.setCrushedDiffs(values);
    refresh();
}

void DiffViewerViewController::prevChange_Click()
{
    m_state.prevChange_Click();
    refresh();
}

void DiffViewerViewController::nextChange_Click()
{
    m_state.nextChange_Click();
    refresh();
}

void DiffViewerViewController::setViewStyle(int style)
{
    m_state.viewStyle = style;
    refresh();
}

// Can be repeated at will, as it only reads m_state. Every change of the state has to be followed
// by it, or the window shows the former version.
void DiffViewerViewController::refresh()
{
    m_status->setText(m_state.selectionStatus());
    m_prev->setEnabled(m_state.prevBtnEnabled());
    m_next->setEnabled(m_state.nextBtnEnabled());
    if (QAbstractButton *b = m_style->button(m_state.showFullText() ? 0 : 1))
        b->setChecked(true);
    // Button and page both follow showFullText(), not the stored style number, so they can't
    // disagree.
    m_pages->setCurrentWidget(m_state.showFullText() ? m_fullText : m_difference);
    // Both views are filled, the hidden one too. Plain text keeps input that looks like HTML as it
    // was typed.
    m_fullText->setPlainText(m_state.diffText());
    showDifference();
}

void DiffViewerViewController::showDifference()
{
    // Cleared before the test, so a version without a difference leaves an empty view and not the
    // previous one's text.
    m_difference->clear();
    const std::optional<DiffList> diffs = m_state.shownDifference();
    if (!diffs)
        return;
    // Marked by more than colour: deletions struck through, insertions
    // underlined. A line break shows as a pilcrow, so a removed or added
    // break can be seen.
    const Theme::DiffColors &colors = Theme::diffColors(m_difference->palette().color(QPalette::Base));
    // The cursor moves along with each insertion, so the segments follow one another. An unchanged
    // "ab", a deleted "c" and an inserted "d" read "abcd", with c struck through and d underlined.
    QTextCursor cursor(m_difference->document());
    for (const DiffSegment &d : *diffs) {
        // A fresh format for each segment keeps one segment's marks from running on into the next.
        QTextCharFormat format;
        if (d.operation == DiffSegment::Operation::Insert) {
            format.setForeground(colors.insertedText);
            format.setBackground(colors.insertedBackground);
            format.setFontUnderline(true);
        } else if (d.operation == DiffSegment::Operation::Delete) {
            format.setForeground(colors.deletedText);
            format.setBackground(colors.deletedBackground);
            format.setFontStrikeOut(true);
        }
        QString text = d.text;
        // The break itself stays behind the sign, so the text still wraps there: "a", break, "b"
        // shows as "a¶" with "b" on the next line. Breaks in unchanged text get the sign too.
        text.replace(QLatin1Char('\n'), QStringLiteral("¶\n"));
        cursor.insertText(text, format);
    }
}
