/*
 * Creates the box widget for a style's kind and ties it to a protocol item. make() picks the
 * class, the owner sets the public fields, and load() then builds the controls and binds them, so
 * the fields must be set first. In the boxes with content, a binding refreshes the control when
 * the item changes and the control's signals write back to the item. The multi-line box also lends
 * its text to a shared overlay, whose edits return through the box's own text. Collapse headings
 * and filters bind no content and act on other boxes through setItemVisible.
 */
#include "protocols/SessionBoxesItems.h"

#include "controls/Binding.h"
#include "controls/IntelligentBlockScrollView.h"
#include "controls/NSTextFieldClickable.h"
#include "model/ProtocolItem.h"
#include "model/RichText.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/DiffViewerViewController.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/SessionBoxesExpandedElement.h"
#include "shell/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The text, check and dropdown boxes refresh on either key, whichever of the two values they show.
const QStringList contentKeys{ProtocolItem::Keys::content, ProtocolItem::Keys::bool_};

// Boxes sit edge to edge in the grid; the margin keeps their controls apart.
QBoxLayout *boxLayout(QWidget *box, QBoxLayout::Direction direction)
{
    auto *layout = new QBoxLayout(direction, box);
    layout->setContentsMargins(Theme::spacingSmall, Theme::spacingTiny, Theme::spacingSmall, Theme::spacingTiny);
    layout->setSpacing(Theme::spacingSmall);
    return layout;
}

// Replaces the whole text of `target` by that of `source` in one edit, so
// that `target` reports one change.
void replaceText(QTextEdit *target, const QTextDocument *source)
{
    QTextCursor cursor(target->document());
    // Without the block, removal and insertion would be reported separately, and a listener that
    // stores the text would first store an empty one.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.insertFragment(QTextDocumentFragment(source));
    cursor.endEditBlock();
}

}

SessionBoxesBaseItem::SessionBoxesBaseItem(QWidget *parent) : QWidget(parent), m_bindings(new Bindings(this))
{
}

SessionBoxesBaseItem *SessionBoxesBaseItem::make(const QString &name, QWidget *parent)
{
    // Cuts off the length of the prefix without comparing it: "SessionBoxesTextBox" loses 12
    // characters and leaves "TextBox".
    const QString kind = name.mid(QStringLiteral("SessionBoxes").size());
    if (kind == QLatin1String("Text"))
        return new SessionBoxesText(parent);
    if (kind == QLatin1String("TextBox"))
        return new SessionBoxesTextBox(parent);
    if (kind == QLatin1String("CheckBox"))
        return new SessionBoxesCheckBox(parent);
    if (kind == QLatin1String("Dropdown"))
        return new SessionBoxesDropdown(parent);
    if (kind == QLatin1String("MultilineTextBox"))
        return new SessionBoxesMultilineTextBox(parent);
    if (kind == QLatin1String("Collapse"))
        return new SessionBoxesCollapse(parent);
    if (kind == QLatin1String("Filter"))
        return new SessionBoxesFilter(parent);
    // An unknown kind still yields a widget, so callers need no null check; its loadContent() adds
    // nothing.
    return new SessionBoxesBaseItem(parent);
}

void SessionBoxesBaseItem::load()
{
    if (!style)
        return;
    setToolTip(style->toolTipString().value_or(QString()));
    // Has to run before the font loop, which reaches only children that exist by then. The search
    // is recursive, so it also finds a text inside a scroll view. A missing size, or one of zero
    // or less, leaves the fonts alone.
    loadContent();
    // Fonts do not pass from parent to child under a style sheet: each
    // control gets the style's size, keeping its own weight.
    if (const auto size = style->fontSize(); size && *size > 0)
        for (QWidget *child : findChildren<QWidget *>()) {
            QFont f = child->font();
            f.setPointSize(*size);
            child->setFont(f);
        }
}

int SessionBoxesBaseItem::minimumBoxWidth() const
{
    // A box without layout, such as one of unknown kind, asks for no width.
    return layout() ? layout()->minimumSize().width() : 0;
}

QString SessionBoxesBaseItem::headerText() const
{
    return style ? style->header().value_or(QString()) : QString();
}

QLabel *SessionBoxesBaseItem::makeHeader(bool bold)
{
    auto *label = new QLabel(headerText(), this);
    label->setObjectName(QStringLiteral("boxHeader"));
    // A third of the page at 1280 pixels is narrower than many headers
    // ("Therapeutische Intervention"): they take a second line, not a cut.
    label->setWordWrap(true);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

SessionBoxesText::SessionBoxesText(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

void SessionBoxesText::loadContent()
{
    QLabel *label = makeHeader(true);
    label->setProperty("role", QStringLiteral("sectionTitle"));
    boxLayout(this, QBoxLayout::LeftToRight)->addWidget(label);
}

SessionBoxesTextBox::SessionBoxesTextBox(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

void SessionBoxesTextBox::loadContent()
{
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("textField"));
    QBoxLayout *layout = boxLayout(this, QBoxLayout::LeftToRight);
    // Without a header no label is made, and the field gets the whole width.
    if (!headerText().isEmpty())
        layout->addWidget(makeHeader());
    layout->addWidget(m_field, 1);
    m_bindings->text(m_field, save, &ProtocolItem::content, &ProtocolItem::setContent, contentKeys);
}

SessionBoxesCheckBox::SessionBoxesCheckBox(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

void SessionBoxesCheckBox::loadContent()
{
    // The header is the check box's own caption here, so clicking the words toggles it too.
    m_check = new QCheckBox(headerText(), this);
    m_check->setObjectName(QStringLiteral("checkBox"));
    boxLayout(this, QBoxLayout::LeftToRight)->addWidget(m_check);
    m_bindings->checked(m_check, save, &ProtocolItem::bool_, &ProtocolItem::setBool_, contentKeys);
}

SessionBoxesDropdown::SessionBoxesDropdown(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

void SessionBoxesDropdown::loadContent()
{
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("comboBox"));
    const QStringList entries = style ? style->items() : QStringList();
    m_combo->addItems(entries);
    QBoxLayout *layout = boxLayout(this, QBoxLayout::LeftToRight);
    if (!headerText().isEmpty())
        layout->addWidget(makeHeader());
    layout->addWidget(m_combo, 1);
    ProtocolItem *item = save;
    QComboBox *combo = m_combo;
    // A content that is no entry (a default text, an entry since removed
    // from the template) shows as no choice and stays as it is.
    Binding *b = m_bindings->custom(combo, item, contentKeys, [combo, item, entries] {
        // indexOf gives -1 for a content that is not in the list, which a combo box takes as no
        // selection. Of two equal entries the first is shown.
        combo->setCurrentIndex(int(entries.indexOf(item->content())));
    });
    // activated is sent only for a choice by the user, not for setCurrentIndex, so a refresh never
    // overwrites a content that is no entry. With the binding as context, the connection ends
    // together with it.
    connect(combo, &QComboBox::activated, b, [b, item, entries](int index) {
        if (index >= 0 && index < entries.size())
            b->commit([&] { item->setContent(entries.at(index)); });
    });
}

SessionBoxesMultilineTextBox::SessionBoxesMultilineTextBox(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

SessionBoxesMultilineTextBox::~SessionBoxesMultilineTextBox()
{
    // Cut at the start of destruction, so a settings change can no longer reach a box that is
    // partly torn down.
    QObject::disconnect(m_settingsChanged);
}

Settings *SessionBoxesMultilineTextBox::settings() const
{
    Therapist *t = TherapistManager::currentTherapist;
    // Null without a current therapist; the history button is then hidden.
    return t ? t->settings() : nullptr;
}

void SessionBoxesMultilineTextBox::loadContent()
{
    // Created without parent because setWidget() below hands it to the scroll view, which then
    // owns it.
    m_text = new QTextEdit;
    m_text->setObjectName(QStringLiteral("textBox"));
    m_text->setFrameShape(QFrame::NoFrame);
    // The text shows no scroll bars of its own: fitTextHeight() keeps it as tall as its document,
    // and the view around it does the scrolling.
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab types a tab character instead of leaving the text.
    m_text->setTabChangesFocus(false);
    m_scroll = new IntelligentBlockScrollView(this);
    m_scroll->setObjectName(QStringLiteral("textScrollView"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_text);
    // May still be null at this point; resizeEvent() passes the scroll area on again.
    m_scroll->rederictedScrolllView = collectionView;

    m_history = new QToolButton(this);
    m_history->setObjectName(QStringLiteral("btnDIff"));
    m_history->setText(QStringLiteral("Versionen"));
    m_history->setToolTip(QStringLiteral("Änderungsverlauf anzeigen"));
    m_expand = new QToolButton(this);
    m_expand->setObjectName(QStringLiteral("btnExpand"));
    m_expand->setText(QStringLiteral("Vergrößern"));
    connect(m_history, &QToolButton::clicked, this, [this] { btnDIff_Click(); });
    connect(m_expand, &QToolButton::clicked, this, [this] { BtnExpand_Click(); });

    // Both buttons share one widget, so arrangeHeader() can move them as a unit and measure them
    // by one size hint.
    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(Theme::spacingSmall);
    buttons->addWidget(m_history);
    buttons->addWidget(m_expand);
    m_header = makeHeader();
    m_top = new QGridLayout;
    m_top->setSpacing(Theme::spacingSmall);
    m_top->setColumnStretch(0, 1);
    m_top->addWidget(m_header, 0, 0);
    m_top->addWidget(m_buttons, 0, 1, Qt::AlignRight | Qt::AlignTop);
    QBoxLayout *layout = boxLayout(this, QBoxLayout::TopToBottom);
    layout->addLayout(m_top);
    layout->addWidget(m_scroll, 1);

    if (Settings *s = settings())
        m_settingsChanged = connect(s->notifier(), &store::ObjectNotifier::changed, this, [this](const QString &key) {
            if (key == Settings::Keys::showProtocolDiffUI)
                showHistoryButton();
        });
    // Needs the finished layout, since it goes on to arrangeHeader(), which does nothing without
    // m_top and a box layout.
    showHistoryButton();

    ProtocolItem *item = save;
    QTextEdit *text = m_text;
    // Formatted text wins over plain text; `content` is shown only while the item has no
    // attributed content.
    Binding *b = m_bindings->custom(text, item, {ProtocolItem::Keys::attributedContent, ProtocolItem::Keys::content},
                                    [text, item] {
                                        if (const auto rich = item->attributedContent()) {
                                            // The change may come from this very text, through the
                                            // commit below. Comparing first avoids writing the
                                            // same text again while the user types.
                                            if (RichText::fromDocument(*text->document()) != *rich)
                                                rich->toDocument(*text->document());
                                        } else if (text->toPlainText() != item->content()) {
                                            // setPlainText() resets caret and undo history, so it
                                            // runs only for a text that really differs.
                                            text->setPlainText(item->content());
                                        }
                                    });
    // Each edit keeps `content` the plain text, which the history measures.
    connect(text, &QTextEdit::textChanged, b, [b, item, text] {
        b->commit([&] { item->setAttributedContent(RichText::fromDocument(*text->document())); });
    });
    // The document's size changes with typing and also when a new width wraps the lines
    // differently, so both cases adjust the height.
    connect(text->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &SessionBoxesMultilineTextBox::fitTextHeight);
    connect(text, &QTextEdit::cursorPositionChanged, this, [this] {
        // The text itself never scrolls, so the view around it has to follow the caret. The
        // vertical margin is one caret height: a caret 16 pixels tall centred at 200 keeps 184 to
        // 216 in view.
        const QRect caret = m_text->cursorRect();
        m_scroll->ensureVisible(caret.center().x(), caret.center().y(), 0, caret.height());
    });
    // The text was laid out before the size signal was connected, so the first height is set by
    // hand.
    fitTextHeight();
}

void SessionBoxesMultilineTextBox::showHistoryButton()
{
    const Settings *s = settings();
    m_history->setVisible(s && s->showProtocolDiffUI());
    // Showing or hiding the button changes the width of the button group, so the header may now
    // fit beside it or no longer do so.
    arrangeHeader();
    // The editor lays the boxes out again for the buttons' new width.
    updateGeometry();
}

int SessionBoxesMultilineTextBox::minimumBoxWidth() const
{
    // Before loadContent() the parts measured below do not exist yet.
    if (!m_top || !layout())
        return SessionBoxesBaseItem::minimumBoxWidth();
    const QMargins margins = layout()->contentsMargins();
    // Takes the widest part, not the sum, because the buttons can move below the header. With
    // margins of 8 and 8, a header of 90, buttons of 150 and a text view of 70, the result is 166.
    return margins.left() + margins.right()
        + std::max({m_header->minimumSizeHint().width(), m_buttons->sizeHint().width(),
                    m_scroll->minimumSizeHint().width()});
}

void SessionBoxesMultilineTextBox::arrangeHeader()
{
    if (!m_top || !layout())
        return;
    const QMargins margins = layout()->contentsMargins();
    // The width left for the header when the buttons share its row. A box 400 wide with margins of
    // 8 and 8, a spacing of 8 and buttons of 150 leaves 226. In a very narrow box this turns
    // negative.
    const int beside = width() - margins.left() - margins.right() - m_top->horizontalSpacing()
        - m_buttons->sizeHint().width();
    const QFontMetrics metrics(m_header->font());
    const QString text = m_header->text();
    int longestWord = 0;
    // Wrapping breaks between words, so the longest word decides whether the header would be cut.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
    // The word test comes first and also rules out a negative width, so the wrapped height is
    // measured only for a usable one. The rectangle is practically unlimited in height. At a line
    // spacing of 16, two lines give 32 and fit; three give 48 and send the buttons below.
    const bool fitsBeside = longestWord <= beside
        && metrics.boundingRect(QRect(0, 0, beside, 1 << 20), Qt::TextWordWrap, text).height()
            <= 2 * metrics.lineSpacing();
    const int row = fitsBeside ? 0 : 1;
    if (m_top->indexOf(m_buttons) >= 0) {
        int at = 0, column = 0, rowSpan = 0, columnSpan = 0;
        m_top->getItemPosition(m_top->indexOf(m_buttons), &at, &column, &rowSpan, &columnSpan);
        // Row and column change together, so comparing the row is enough. Returning here matters
        // because each resize comes through this method, and adding the widget again would trigger
        // a new layout for nothing.
        if (at == row)
            return;
        // Takes the buttons out of the grid only; they remain children of the box and go back in
        // below.
        m_top->removeWidget(m_buttons);
    }
    m_top->addWidget(m_buttons, row, fitsBeside ? 1 : 0, Qt::AlignRight | Qt::AlignTop);
}

void SessionBoxesMultilineTextBox::fitTextHeight()
{
    // The text is as tall as its document, so the scroll view around it
    // scrolls it and can hand the wheel on at its ends.
    const int height = int(std::ceil(m_text->document()->size().height())) + 2 * m_text->frameWidth();
    // Setting the height can lead to another size signal; skipping an equal value ends that
    // circle. It is a minimum, not a fixed height, so the resizable view can still stretch a short
    // text over the whole box.
    if (m_text->minimumHeight() != height)
        m_text->setMinimumHeight(height);
}

void SessionBoxesMultilineTextBox::resizeEvent(QResizeEvent *event)
{
    // A resize can arrive before loadContent() has made the view. Afterwards this picks up a
    // scroll area that was set or replaced after loading.
    if (m_scroll)
        m_scroll->rederictedScrolllView = collectionView;
    arrangeHeader();
    SessionBoxesBaseItem::resizeEvent(event);
}

void SessionBoxesMultilineTextBox::showEvent(QShowEvent *event)
{
    // The overlay is shared, so a box coming into view closes it even if another box had filled
    // it. Text already typed there is not lost, as each edit was mirrored at once.
    QWidget::showEvent(event);
    if (expandedView)
        expandedView->collapseOverlay();
}

void SessionBoxesMultilineTextBox::Expand()
{
    SessionBoxesExpandedElement *overlay = expandedView;
    if (!overlay || !m_text || !overlay->textBox())
        return;
    // Must precede clear(): with the old mirror in place, emptying the overlay would also empty
    // the box expanded before.
    overlay->disposeBindings();
    overlay->show();
    overlay->raise();
    QTextEdit *enlarged = overlay->textBox();
    // Also drops the undo history, so undo cannot bring back the text of another box.
    enlarged->clear();
    replaceText(enlarged, m_text->document());
    QTextEdit *text = m_text;
    // Connected only after the overlay is filled, so filling it does not count as an edit. From
    // here an edit replaces the box's text, whose own textChanged stores it in the item. The
    // mirror runs one way: a change to the box's text does not reach the overlay. With the box's
    // text as context, the connection ends when that text is destroyed.
    overlay->bindMirror(
        connect(enlarged, &QTextEdit::textChanged, text, [text, enlarged] { replaceText(text, enlarged->document()); }));
    overlay->titleHeader()->setText(headerText());
    enlarged->setFocus();
}

void SessionBoxesMultilineTextBox::ShowHistory()
{
    // A text stored but never recorded (the program ended before the tick)
    // is in the history before it is shown.
    if (save)
        save->ensureBaseline();
    // A window of the box's window: it stays in front of it.
    auto *window = new DiffViewerViewController(this->window());
    window->setWindowTitle(QStringLiteral("Protokollverlauf: ") + headerText());
    // Read after ensureBaseline(), so a baseline recorded just now is included. A box without item
    // opens an empty history.
    window->setCrushedDiffs(save ? save->datedDiffs() : QList<DatedDiff *>());
    window->show();
}

SessionBoxesCollapse::SessionBoxesCollapse(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

void SessionBoxesCollapse::loadContent()
{
    m_heading = new NSTextFieldClickable(this);
    m_heading->setObjectName(QStringLiteral("textView"));
    m_heading->setProperty("role", QStringLiteral("sectionTitle"));
    m_heading->setFont(Theme::sectionTitleFont(font()));
    boxLayout(this, QBoxLayout::LeftToRight)->addWidget(m_heading);
    // A heading without child ids is a plain title and gets no click handler.
    if (isClickable())
        m_heading->setOnClick([this] { onTextClicked(); });
    showState();
}

bool SessionBoxesCollapse::isClickable() const
{
    return style && !style->items().isEmpty();
}

void SessionBoxesCollapse::setCurrentState(bool hidden)
{
    // Only shows or hides the children: the last argument is false, so no box is created or
    // deleted. Without style or hook, the heading's own state still changes.
    m_currentState = hidden;
    if (style && setItemVisible)
        for (const QString &child : style->items())
            setItemVisible(child, !hidden, false);
    showState();
}

void SessionBoxesCollapse::showState()
{
    // The state may be set before load(); loadContent() then shows it.
    if (!m_heading)
        return;
    // A closed heading "Anamnese" reads "▸ Anamnese" and an open one "▾ Anamnese"; without
    // children there is no mark.
    const QString mark = !isClickable() ? QString() : m_currentState ? QStringLiteral("▸ ") : QStringLiteral("▾ ");
    m_heading->setText(mark + headerText());
}

SessionBoxesFilter::SessionBoxesFilter(QWidget *parent) : SessionBoxesBaseItem(parent)
{
}

void SessionBoxesFilter::loadContent()
{
    // Has to be set before fillLists(), which takes the entries of both combo boxes from `lists`.
    lists.childIds = style ? style->items() : QStringList();
    m_add = new QComboBox(this);
    m_add->setObjectName(QStringLiteral("addList"));
    m_remove = new QComboBox(this);
    m_remove->setObjectName(QStringLiteral("removeList"));
    QBoxLayout *layout = boxLayout(this, QBoxLayout::LeftToRight);
    layout->addWidget(m_add, 1);
    layout->addWidget(m_remove, 1);
    connect(m_add, &QComboBox::activated, this, &SessionBoxesFilter::setAddSelectedIndex);
    connect(m_remove, &QComboBox::activated, this, &SessionBoxesFilter::setRemoveSelectedIndex);
    fillLists();
}

void SessionBoxesFilter::setAddSelectedIndex(int k)
{
    // A successful choice moves a child from one list to the other, so both are rebuilt. Without a
    // hook, or when the choice is refused, the combo box just goes back to entry 0, its title.
    if (setItemVisible && lists.chooseAdd(k, setItemVisible))
        fillLists();
    else
        m_add->setCurrentIndex(0);
}

void SessionBoxesFilter::setRemoveSelectedIndex(int k)
{
    // The counterpart for taking a child away, with the same return to the title when nothing was
    // done.
    if (setItemVisible && lists.chooseRemove(k, setItemVisible))
        fillLists();
    else
        m_remove->setCurrentIndex(0);
}

void SessionBoxesFilter::fillLists()
{
    // Clearing and refilling changes the current index. The blockers keep both combo boxes silent
    // until the method returns, so no listener sees a half-filled list.
    const QSignalBlocker blockAdd(m_add);
    const QSignalBlocker blockRemove(m_remove);
    m_add->clear();
    // The style's header is passed along for the add list only; without a style it is nullopt, and
    // `lists` decides what to show.
    m_add->addItems(lists.addItemsName(style ? style->header() : std::nullopt));
    m_add->setCurrentIndex(0);
    m_remove->clear();
    m_remove->addItems(lists.removeItemsName());
    m_remove->setCurrentIndex(0);
}
