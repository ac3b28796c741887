#pragma once
// The avatar picker: four lists of pictures (men, women, diverse, children)
// in tabs, clicked like buttons; a pressed picture shows a border. In single
// mode one picture is chosen, in double mode the two clicked last (the latest
// as selection 1). The chosen pictures' names are published in
// selected1Name and selected2Name; writing a name there selects its picture.
//
// Lists are numbered 1 men, 2 women, 3 diverse, 4 children (-1: none); a
// selection index is the picture's row in its list.

#include "shell/ReactiveProperty.h"

#include <QListView>
#include <QString>
#include <QWidget>

#include <optional>

class QTabWidget;
class AvatarSelectorBaseListView;
class AvatarSelectorView;

// One picture of one list.
struct AvatarSelectorViewItem
{
    AvatarSelectorBaseListView *list = nullptr;
    int row = -1;

    QString name() const;
    bool isPressed() const;
    void setPressed(bool pressed) const;
    bool operator==(const AvatarSelectorViewItem &) const = default;
};

class AvatarSelectorBaseListView : public QListView
{
    Q_OBJECT
public:
    AvatarSelectorBaseListView(int listNumber, QString imagesPrefix, int imagesCount, QWidget *parent = nullptr);

    AvatarSelectorView *baseView = nullptr;
    bool doubleSelect = false;

    int listNumber() const { return m_listNumber; }
    int imagesCount() const { return m_imagesCount; }
    QString imagesPrefix() const { return m_imagesPrefix; }
    // "man_1" for row 0 of the men's list.
    QString imageName(int row) const;
    std::optional<int> rowOf(const QString &name) const;
    AvatarSelectorViewItem item(int row) { return {this, row}; }

    bool isPressed(int row) const;
    void setPressed(int row, bool pressed);

    // Un-presses the selector's two chosen pictures and empties both
    // selections.
    void clearSelection();
    // A click on a picture.
    void itemClicked(const AvatarSelectorViewItem &item);

private:
    int m_listNumber;
    QString m_imagesPrefix;
    int m_imagesCount;
    QList<bool> m_pressed;
};

class AvatarSelectorManListView : public AvatarSelectorBaseListView
{
    Q_OBJECT
public:
    explicit AvatarSelectorManListView(QWidget *parent = nullptr)
        : AvatarSelectorBaseListView(1, QStringLiteral("man_"), 40, parent)
    {
    }
};

class AvatarSelectorWomanListView : public AvatarSelectorBaseListView
{
    Q_OBJECT
public:
    explicit AvatarSelectorWomanListView(QWidget *parent = nullptr)
        : AvatarSelectorBaseListView(2, QStringLiteral("woman_"), 33, parent)
    {
    }
};

class AvatarSelectorDiverseListView : public AvatarSelectorBaseListView
{
    Q_OBJECT
public:
    explicit AvatarSelectorDiverseListView(QWidget *parent = nullptr)
        : AvatarSelectorBaseListView(3, QStringLiteral("other_"), 4, parent)
    {
    }
};

class AvatarSelectorChildrenListView : public AvatarSelectorBaseListView
{
    Q_OBJECT
public:
    explicit AvatarSelectorChildrenListView(QWidget *parent = nullptr)
        : AvatarSelectorBaseListView(4, QStringLiteral("child_"), 8, parent)
    {
    }
};

class AvatarSelectorView : public QWidget
{
    Q_OBJECT
public:
    // The name published for an empty selection 1 (and, in double mode, 2).
    static QString defaultName() { return QStringLiteral("man_default"); }
    static constexpr int noSelection = 300;

    explicit AvatarSelectorView(QWidget *parent = nullptr);

    QTabWidget *tabView() const { return m_tabView; }
    // The identifier of the tab shown: "Man", "Woman", "Diverse" or "Children".
    QString selectedTabIdentifier() const;
    AvatarSelectorManListView *AvatarSelectorMan() const { return m_man; }
    AvatarSelectorWomanListView *AvatarSelectorWoman() const { return m_woman; }
    AvatarSelectorDiverseListView *AvatarSelectorDiverse() const { return m_diverse; }
    AvatarSelectorChildrenListView *AvatarSelectorChildren() const { return m_children; }
    // 1 to 4; nullptr otherwise.
    AvatarSelectorBaseListView *list(int number) const;

    bool doubleSelect() const { return m_doubleSelect; }
    // Switching the mode empties both selections.
    void setDoubleSelect(bool on);

    int selected1 = noSelection;
    int selected1List = 1;
    ReactiveProperty<QString> selected1Name{QString()};
    int selected2 = noSelection;
    int selected2List = 1;
    ReactiveProperty<QString> selected2Name{QString()};

    std::optional<AvatarSelectorViewItem> selectedItem1() const;
    void setSelectedItem1(const std::optional<AvatarSelectorViewItem> &item);
    std::optional<AvatarSelectorViewItem> selectedItem2() const;
    void setSelectedItem2(const std::optional<AvatarSelectorViewItem> &item);

private:
    std::optional<AvatarSelectorViewItem> itemAt(int listNumber, int row) const;
    std::optional<AvatarSelectorViewItem> findItem(const QString &name) const;
    // A name written from outside: the picture of that name becomes the
    // selection; a picture chosen earlier is let go.
    void nameWritten(int selection, const QString &name);

    QTabWidget *m_tabView;
    AvatarSelectorManListView *m_man;
    AvatarSelectorWomanListView *m_woman;
    AvatarSelectorDiverseListView *m_diverse;
    AvatarSelectorChildrenListView *m_children;
    bool m_doubleSelect = false;
};
