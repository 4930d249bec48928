// The smallest Qt Widgets program, the start-up benchmark's yardstick: "Hello, world" in a label, as large as
// the program's window. It links QtWidgets alone (with the QtGui and QtCore it rests on) and nothing of ours.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel hello(QStringLiteral("Hello, world"));
    hello.resize(900, 600);
    hello.show();
    return app.exec();
}
