// A tiny app for the leftover tests: over the library in $XDG_DATA_HOME/Ovelle it is
// killed at one step of its work, as a crash or a kill -9 would end it there.
//
//   start     nothing is killed: the app starts, does its start-up's file work and ends,
//             as the next launch after a kill would
//   save      the selected test is edited and written; the write dies mid-way (the file
//             size limit is set far below any document's size, so the kernel's SIGXFSZ
//             ends the process inside write())
//   new       a new test is made and its first write dies mid-way, the same way
//   grade     two pages are graded into the selected test; the process is killed once
//             their pictures are written, before the sheets pointing at them are saved
//   read PDF  the PDF is graded into the selected test; the process is killed while its
//             first page is being read

#include "Model/AppModel.h"

#include "OvelleKit/Library/LibraryFixtures.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

void noCoreFiles()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// Every page reads as a clean first page of the test, with a picture of its own.
AppModel::PageReaderFactory cleanPages(bool killOnFirstPage)
{
    return [killOnFirstPage](const Exam& exam, const QString& source) -> Grader::PageReading {
        return [exam, source, killOnFirstPage](const GrayImage&, int index) {
            if (killOnFirstPage)
                std::raise(SIGKILL);
            PageOutcome outcome = Fixtures::page(exam, 0, 1, index + 1);
            outcome.source = source;
            return outcome;
        };
    };
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    noCoreFiles();
    if (argc < 2)
        return 2;
    const QString step = QString::fromLocal8Bit(argv[1]);
    const QString folder = ExamLibrary::defaultFolder();

    AppModel::Options options;
    options.libraryFolder = folder;
    options.saveDelay = std::chrono::hours(1);
    options.pageReader = cleanPages(step == u"read");
    AppModel model(options);
    if (!model.selectedDocument())
        return 3;
    const Exam exam = model.selectedDocument()->exam;
    // What start-up hands the file queue is done before the step begins.
    model.flushSaves();

    if (step == u"start")
        return 0;
    if (step == u"save" || step == u"new") {
        if (step == u"new")
            model.newTest();
        else
            model.update(std::nullopt, [](ExamDocument& document) { document.exam.title = QStringLiteral("Never saved"); });
        const rlimit small{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &small);
        model.flushSaves();
        return 4;  // the write went through: the limit didn't hold
    }
    if (step == u"grade") {
        const QDir pictures(folder + QStringLiteral("/Images/") + exam.id.toString(QUuid::WithoutBraces).toUpper());
        model.grade({AppModel::ScanSource::fromImages({GrayImage(40, 40, 255), GrayImage(40, 40, 255)},
                                                      QStringLiteral("photos"))});
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (pictures.entryList({QStringLiteral("*.jpg")}, QDir::Files).size() == 2)
                std::raise(SIGKILL);
        });
        poll->start(5);
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(5); });
        return app.exec();
    }
    if (step == u"read" && argc > 2) {
        model.grade({AppModel::ScanSource::fromFile(QString::fromLocal8Bit(argv[2]))});
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(5); });
        return app.exec();
    }
    return 2;
}
