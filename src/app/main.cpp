#include <QApplication>
#include <QLabel>
#include <QLocale>

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorvalin"));
    QApplication::setApplicationVersion(QStringLiteral(SORVALIN_VERSION));
    QLabel label(QStringLiteral("Sorvalin"));
    label.show();
    return app.exec();
}
