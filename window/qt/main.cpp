/*
 * Shows the Qt tuner window and returns the event loop's exit code; the window, declared after the
 * application, is destroyed before it.
 */
#include <QApplication>

#include "platform/linux/session_bus.h"
#include "window/qt/frm_tuner.h"

int main(int argc, char* argv[]) {
    platform::KeepSessionBusFromBeingLaunched();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("FretloomTuner"));
    QApplication::setApplicationVersion(QStringLiteral(FRETLOOM_RELEASE));

    window::qt::frmTuner tuner;
    tuner.show();
    return app.exec();
}
