#pragma once
// The kinds of protocol boxes, one widget class each, chosen by the type of
// the box's element style ("SessionBoxes" + type). Every box edits one
// protocol item (`save`) as laid out by its style; the style's header, font
// size and tool tip apply to every kind. Collapse headings and filters show,
// hide, create and delete the boxes of other elements through the editor's
// `setItemVisible`.

#include "protocols/SessionBoxesModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class Bindings;
class IntelligentBlockScrollView;
class NSTextFieldClickable;
class ProtocolElementStyle;
class ProtocolItem;
class QAbstractScrollArea;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;
class SessionBoxesExpandedElement;
class Settings;

class SessionBoxesBaseItem : public QWidget
{
    Q_OBJECT
public:
    using SetItemVisible = std::function<void(const QString &id, bool visible, bool createOrDelete)>;

    // The box of kind `name`; a plain base box for a kind without widget.
    static SessionBoxesBaseItem *make(const QString &name, QWidget *parent = nullptr);

    // Set by the editor before load().
    ProtocolItem *save = nullptr;
    std::shared_ptr<ProtocolElementStyle> style;
    SetItemVisible setItemVisible;

    // Fills the widgets from save and style and binds them.
    void load();
    // The width below which the box's title or controls would be cut.
    virtual int minimumBoxWidth() const;

protected:
    explicit SessionBoxesBaseItem(QWidget *parent);
    // The kind's own widgets.
    virtual void loadContent() {}
    // The style's header in a label; the style's font size and tool tip on
    // the whole box.
    QLabel *makeHeader(bool bold = false);
    QString headerText() const;

    Bindings *m_bindings;
};

class SessionBoxesText : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesText(QWidget *parent = nullptr);
    void loadContent() override;
};

class SessionBoxesTextBox : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesTextBox(QWidget *parent = nullptr);
    void loadContent() override;
    QLineEdit *textField() const { return m_field; }

private:
    QLineEdit *m_field = nullptr;
};

class SessionBoxesCheckBox : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesCheckBox(QWidget *parent = nullptr);
    void loadContent() override;
    QCheckBox *checkBox() const { return m_check; }

private:
    QCheckBox *m_check = nullptr;
};

class SessionBoxesDropdown : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesDropdown(QWidget *parent = nullptr);
    void loadContent() override;
    QComboBox *comboBox() const { return m_combo; }

private:
    QComboBox *m_combo = nullptr;
};

class SessionBoxesMultilineTextBox : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesMultilineTextBox(QWidget *parent = nullptr);
    ~SessionBoxesMultilineTextBox() override;
    void loadContent() override;

    // The editor's shared enlarged editor.
    QPointer<SessionBoxesExpandedElement> expandedView;
    // The editor's scroll area: receives the wheel the text cannot use.
    QPointer<QAbstractScrollArea> collectionView;
    // The current therapist's settings: the history button shows while
    // showProtocolDiffUI is set.
    Settings *settings() const;

    QTextEdit *textBox() const { return m_text; }
    IntelligentBlockScrollView *textScrollView() const { return m_scroll; }
    QToolButton *historyButton() const { return m_history; }
    QToolButton *expandButton() const { return m_expand; }
    // The title's longest word or the buttons, whichever is wider: the
    // buttons go under the title where they do not fit beside it.
    int minimumBoxWidth() const override;

    void BtnExpand_Click() { Expand(); }
    void btnDIff_Click() { ShowHistory(); }
    // Shows the text in the enlarged editor and mirrors its edits back here.
    void Expand();
    // Opens a window with the change history of the text.
    void ShowHistory();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showHistoryButton();
    void fitTextHeight();
    // The buttons stand beside the header while it fits there in two lines
    // with no word cut, else on a line of their own below it.
    void arrangeHeader();

    QLabel *m_header = nullptr;
    QWidget *m_buttons = nullptr;
    QGridLayout *m_top = nullptr;
    QTextEdit *m_text = nullptr;
    IntelligentBlockScrollView *m_scroll = nullptr;
    QToolButton *m_history = nullptr;
    QToolButton *m_expand = nullptr;
    QMetaObject::Connection m_settingsChanged;
};

class SessionBoxesCollapse : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesCollapse(QWidget *parent = nullptr);
    void loadContent() override;

    NSTextFieldClickable *textView() const { return m_heading; }
    // true while the children are hidden; a new heading starts closed, as
    // the editor builds its children hidden.
    bool currentState() const { return m_currentState; }
    void setCurrentState(bool hidden);
    bool isClickable() const;
    void onTextClicked() { setCurrentState(!m_currentState); }

private:
    void showState();

    NSTextFieldClickable *m_heading = nullptr;
    bool m_currentState = true;
};

class SessionBoxesFilter : public SessionBoxesBaseItem
{
    Q_OBJECT
public:
    explicit SessionBoxesFilter(QWidget *parent = nullptr);
    void loadContent() override;

    // Which children are shown; the editor seeds visibleIds before load().
    SessionBoxesFilterLists lists;

    QComboBox *addList() const { return m_add; }
    QComboBox *removeList() const { return m_remove; }
    // Entry k ≥ 1 adds child k - 1 of the hidden ones; the list returns to
    // its title.
    void setAddSelectedIndex(int k);
    void setRemoveSelectedIndex(int k);

private:
    void fillLists();

    QComboBox *m_add = nullptr;
    QComboBox *m_remove = nullptr;
};
