#include "MainWindow.h"

#include <QLabel>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Ovelle"));
    resize(1280, 820);
    auto* placeholder = new QLabel(this);
    placeholder->setTextFormat(Qt::PlainText);
    setCentralWidget(placeholder);
}
