#pragma once
// A veil with a progress bar laid over a page while a long job runs.

#include <QWidget>

class QProgressBar;
class QLabel;

class LoadingOverlay : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint32 progress READ progress WRITE setProgress)
public:
    explicit LoadingOverlay(QWidget *parent = nullptr);
    qint32 progress() const { return m_progress; }
    void setProgress(qint32 progress);
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint32 m_progress = 0;
    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
};
