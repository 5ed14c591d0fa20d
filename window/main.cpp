/*
 * Shows the tuner window and runs until the event loop ends; the session bus call has to precede
 * QApplication's construction.
 */
#include <QApplication>

#include "platform/linux/session_bus.h"
#include "window/frm_tuner.h"

int main(int argc, char* argv[]) {
    platform::KeepSessionBusFromBeingLaunched();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("FretloomTuner"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));

    window::frmTuner tuner;
    tuner.show();
    return app.exec();
}
