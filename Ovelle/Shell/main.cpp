#include "Library/ExamLibrary.h"
#include "Model/AppModel.h"
#include "Shell/DesktopUiServices.h"
#include "Look/Appearance.h"
#include "Shell/DesktopIdentity.h"
#include "Shell/MainWindow.h"
#include "Shell/SingleInstance.h"
#include "Shell/WindowPlacement.h"
#include "Shell/Updater.h"
#include "UpdateBannerHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    // One process per library: a second launch brings the first forward and exits
    // before it has made its window or loaded anything.
    SingleInstance instance(SingleInstance::nameFor(ExamLibrary::defaultFolder()));
    switch (instance.start()) {
    case SingleInstance::Role::primary:
        break;
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::failed:
        std::fprintf(stderr, "Ovelle is already running but does not answer. Quit it, then try again.\n");
        return 1;
    }

    QApplication app(argc, argv);
    applyDesktopIdentity();
    QApplication::setOrganizationName(QStringLiteral("Ovelle"));
    // Closing the last window quits the application; an open More Apps window counts.
    QApplication::setQuitOnLastWindowClosed(true);
    Appearance::apply(app);
    // Later launches are heard once the event loop runs.
    instance.listen();

    // The model (and the library it loads) comes before the window; it writes pending
    // saves when the application is about to quit.
    AppModel* model = AppModel::createShared(std::make_shared<DesktopUiServices>(), &app);
    AppModel::installQuitHandlers();

    // The update bar goes to the most recently active window: follow activations from the
    // start, so the order is known when the first offer comes.
    UpdateBannerHost::trackWindowOrder();

    MainWindow window(*model);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainWindow::bringForward);
    // Where the window was last time, on a screen that is there now; kept again at quit.
    WindowPlacement::keep(window);
    window.show();

    if (qEnvironmentVariableIsSet("OVELLE_TRACE_STARTUP")) {
        // The first turn of the event loop comes after the window's first paint.
        QTimer::singleShot(0, &window, [&sinceStart] {
            std::fprintf(stderr, "window shown %lld ms after start\n", static_cast<long long>(sinceStart.elapsed()));
        });
    }
    if (const QString version = qEnvironmentVariable("OVELLE_PREVIEW_UPDATE"); !version.isEmpty()) {
        // For looking at the update bar: an offer of `version` with the given notes, shown
        // once the window is up; "installing" as the stage shows the bar's last stage.
        QTimer::singleShot(300, &window, [version] {
            UpdateBanner& banner = UpdateBanner::shared();
            QString notes = qEnvironmentVariable("OVELLE_PREVIEW_UPDATE_NOTES");
            banner.preview(version, notes.replace(QStringLiteral("\\n"), QStringLiteral("\n")));
            if (qEnvironmentVariable("OVELLE_PREVIEW_UPDATE_STAGE") == u"installing") {
                UpdateBannerOffer offer = *banner.offer();
                offer.stage = UpdateBannerStage::installing;
                banner.show(offer, [](UpdateBannerChoice) {});
            }
        });
    }

    // The updater starts once the event loop runs, after the library is loaded and the
    // window is up. An install may quit the app only while no reading job runs.
    QTimer::singleShot(0, model, [model] { Updater::shared([model] { return model->canQuitNow(); }); });
    return app.exec();
}
