// The start-up baseline: a bare Qt Widgets window of the program's size.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setGeometry(256, 201, 302, 193);
    window.show();
    return QApplication::exec();
}
