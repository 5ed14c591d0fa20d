// The least a Qt Widgets program can do that still looks like the tuner from
// outside: a window of the tuner's size with one captioned button, so that the
// platform plugin, the style and the font machinery all load. The start-up and
// memory figures of the tuner are read against this one.
//
// Built once more with FLOOR_WITH_SOUND_LIBRARIES, linked to libpulse,
// alsa-lib and libsndfile as the tuner's sound library is, to show what
// loading them would cost at start-up.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

#ifdef FLOOR_WITH_SOUND_LIBRARIES
#include <alsa/asoundlib.h>
#include <pulse/version.h>
#include <sndfile.h>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Fretloom Floor Window"));
    window.resize(780, 577);
    auto* button = new QPushButton(QStringLiteral("E - 6th"), &window);
    button->setGeometry(24, 24, 89, 33);
#ifdef FLOOR_WITH_SOUND_LIBRARIES
    // Touches the libraries without starting any, so the linker keeps them.
    if (pa_get_library_version() == nullptr || snd_asoundlib_version() == nullptr) {
        button->setText(QString::fromUtf8(sf_version_string()));
    }
#endif
    window.show();
    return app.exec();
}
