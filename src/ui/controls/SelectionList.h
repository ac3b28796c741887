#pragma once
// A small pick list: a search field above rows of a picture and a name.
// A click on a row reports the row's index in the full lists and closes the
// window that shows the list (the popup it sits in).
//
//   auto *list = new SelectionList(pictures, names, [](int i) { ... }, popup);

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

class SelectionList : public QWidget
{
    Q_OBJECT
public:
    // One row per picture; `names` holds at least as many entries.
    SelectionList(QList<QPixmap> images, QStringList names, std::function<void(int index)> selectedFunc,
                  QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }
    // The full-list indexes of the rows the search shows, in order.
    QList<int> shownIndexes() const;

private:
    void applySearch(const QString &search);
    void rowClicked(QListWidgetItem *item);

    QList<QPixmap> m_images;
    QStringList m_names;
    std::function<void(int)> m_selectedFunc;
    QLineEdit *m_search;
    QListWidget *m_list;
};
