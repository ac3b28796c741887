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

    // One veil over `window` for a long job on this thread: shows `text` at
    // `percent`, and paints now and then without taking the user's input;
    // a negative percent takes it away.
    static void showOverWindow(QWidget *window, const QString &text, qint32 percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint32 m_progress = 0;
    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
};
