// The least a Qt Widgets program can do that still looks like the tuner from
// outside: a window of the tuner's size with one captioned button, so that the
// platform plugin, the style and the font machinery all load. The start-up and
// memory figures of the tuner are read against this one.
//
// Built three more times to take the tuner's start-up apart, each adding one
// thing the tuner has and the floor has not:
//   FLOOR_WITH_SOUND_LIBRARIES  links SDL2 and libsndfile, as the tuner does
//   FLOOR_WITH_STAFF_PICTURE    shows the staff bitmap from resources, as the tuner does
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#ifdef FLOOR_WITH_SOUND_LIBRARIES
#include <SDL.h>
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
    // Touches both libraries without starting either, so the linker keeps them.
    SDL_version version;
    SDL_GetVersion(&version);
    if (version.major == 0) button->setText(QString::fromUtf8(sf_version_string()));
#endif
#ifdef FLOOR_WITH_STAFF_PICTURE
    auto* picture = new QLabel(&window);
    picture->setGeometry(152, 32, 400, 267);
    picture->setPixmap(QPixmap(QStringLiteral(":/assets/tab_staff.bmp")));
#endif
    window.show();
    return app.exec();
}
