// A tiny app for the quit tests: over the library in $XDG_DATA_HOME/Ovelle it retitles
// the selected test, then raises the signal named on the command line 0.1 s later, well
// inside the save delay. With the quit handlers installed the process must end normally
// with the edit written; with "--no-handlers" the signal kills it, as it would any program.

#include "Model/AppModel.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstring>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    int signal = 0;
    for (const auto& [name, number] : {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}})
        if (std::strcmp(argv[1], name) == 0)
            signal = number;
    if (signal == 0)
        return 2;

    AppModel* model = AppModel::createShared(nullptr, &app);
    if (!(argc > 2 && std::strcmp(argv[2], "--no-handlers") == 0))
        AppModel::installQuitHandlers();
    if (!model->selectedID())
        return 3;
    model->update(std::nullopt, [&](ExamDocument& document) {
        document.exam.title = QStringLiteral("Edited before ") + QString::fromLatin1(argv[1]);
    });
    QTimer::singleShot(100, [signal] { std::raise(signal); });
    return app.exec();
}
