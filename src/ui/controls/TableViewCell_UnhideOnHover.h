#pragma once
// A table cell that shows up to five of its widgets only while the pointer
// is over it (row actions that would clutter every row).

#include <QPointer>
#include <QWidget>

#include <array>

class TableViewCell_UnhideOnHover : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Slots 1 to 5; a widget set here is hidden until the pointer enters.
    void setView(int slot, QWidget *view);
    QWidget *view(int slot) const;
    void setViewsVisible(bool visible);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::array<QPointer<QWidget>, 5> m_views;
};
