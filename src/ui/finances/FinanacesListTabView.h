#pragma once
// A view that serves a table of the therapist's earnings (or, with
// spendingMode, spendings): it gives the row count and tells selectionChanged
// which transaction a row selects. Kept for tables that list one kind of
// transaction; the finances page uses its own models.

#include <QList>
#include <QWidget>

#include <functional>

class AccElement;

class FinanacesListTabView : public QWidget
{
    Q_OBJECT
public:
    explicit FinanacesListTabView(QWidget *parent = nullptr) : QWidget(parent) {}

    bool spendingMode = false;
    QList<AccElement *> dataSource; // not read
    std::function<void(AccElement *)> selectionChanged;

    int numberOfRowsInTableView() const;
    // Always allowed; tells selectionChanged first.
    bool shouldSelectRow(int row);

private:
    QList<AccElement *> list() const;
};
