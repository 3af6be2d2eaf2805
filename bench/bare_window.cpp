// The start-up baseline: a bare Qt Widgets window of the program's size with
// one label that shows the program's first reading.

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setGeometry(256, 201, 302, 193);
    QLabel reading(QStringLiteral("0 \u00B0C"), &window);
    reading.setGeometry(0, 33, 294, 110);
    window.show();
    return QApplication::exec();
}
