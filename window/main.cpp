#include <QApplication>

#include "window/frm_tuner.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("FretloomTuner"));
    QApplication::setApplicationVersion(QStringLiteral("1.00"));

    window::frmTuner tuner;
    tuner.show();
    return app.exec();
}
