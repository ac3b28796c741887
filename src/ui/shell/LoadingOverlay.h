#pragma once
// A veil with a progress bar laid over a page while a long job runs.

#include <QPointer>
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
    // The same while the store is busy on this thread: the veil is opaque,
    // so no page beneath it paints (pages read records), and it is painted
    // at once, nothing else: no event is handled meanwhile.
    static void paintOverWindow(QWidget *window, const QString &text, qint32 percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The veil of one kind of job over `window`, made or moved there; none
    // (and the veil gone) once the job has ended.
    static LoadingOverlay *veil(QPointer<LoadingOverlay> &shown, QWidget *window, qint32 percent, bool opaque);

    bool m_opaque = false;
    qint32 m_progress = 0;
    QProgressBar *m_bar = nullptr;
    QLabel *m_text = nullptr;
};
