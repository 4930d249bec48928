#include <QApplication>

#include "core/MyProc.h"
#include "shell/Dialogs.h"
#include "shell/MainWindow.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));

    core::MyProc state;
    MessageBoxDialogs dialogs;
    MainWindow frame(state, QCoreApplication::applicationDirPath(), dialogs);
    frame.load();
    frame.show();
    return app.exec();
}
