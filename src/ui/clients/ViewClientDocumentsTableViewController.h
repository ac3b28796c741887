#pragma once
// The client's document folder on the documents tab: one folder level (name
// with icon, date, size), sorted by a header click, a double click opens a
// file with its program or steps into a sub-folder. Files dropped between
// rows or on empty space are copied into the folder shown; a drop onto a
// row is refused. A name the folder holds already is asked about: keep
// both (the new one under a free name), replace, or leave it. Copies and
// removals run on a thread of their own while the window keeps drawing and,
// when they take long, shows how far they are; the rest runs on the main
// thread. The owner mounts the image and sets `representedObject`.

#include "clients/Directory.h"

#include <QTableView>

#include <chrono>
#include <functional>
#include <optional>

class DocumentsListModel;

class ViewClientDocumentsTableViewController : public QTableView
{
    Q_OBJECT
public:
    explicit ViewClientDocumentsTableViewController(QWidget *parent = nullptr);

    std::optional<QUrl> representedObject;
    std::function<void()> notifyUpdate;
    Directory::FileOrder sortOrder = Directory::FileOrder::Name;
    bool sortAscending = true;
    // A copy or removal that takes longer shows its progress.
    std::chrono::milliseconds showProgressAfter{500};
    // For tests: called on the copy's thread before each entry of an added
    // item is copied, with its path inside the item (empty for the item).
    static inline std::function<void(const QString &entry)> beforeCopyingEntry;
    // For tests: called on the removal's thread once a folder is found,
    // before what it holds is removed, with its path.
    static inline std::function<void(const QString &folder)> beforeEmptyingFolder;

    void reloadListing();
    // Forgets the folder and its rows, so nothing of one client's folder
    // stays on screen (or removable) once another client is chosen.
    void clearListing();
    void removeSelected();
    bool copyItem(const QUrl &source, const QUrl &destination);
    // Copies every URL into the folder shown, reloads once and notifies once;
    // true when every copy succeeded. Refused (false) without a folder.
    bool dropURLs(const QList<QUrl> &urls);
    // Between rows or on empty space, not onto a row.
    bool acceptsDropAt(const QPoint &viewportPosition) const;
    void tableViewDoubleClick();

    const std::optional<Directory> &directory() const { return m_directory; }
    const QList<Metadata> &directoryItems() const { return m_items; }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class DocumentsListModel;
    void sortBy(int column, Qt::SortOrder order);
    const Metadata *selectedEntry() const;

    DocumentsListModel *m_model;
    std::optional<Directory> m_directory;
    QList<Metadata> m_items;
};
