// The least a Qt Widgets program can do that still looks like the tuner from
// outside: a window of the tuner's size with one captioned button, so that the
// platform plugin, the style and the font machinery all load. The start-up and
// memory figures of the tuner are read against this one.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Fretloom Floor Window"));
    window.resize(780, 577);
    auto* button = new QPushButton(QStringLiteral("E - 6th"), &window);
    button->setGeometry(24, 24, 89, 33);
    window.show();
    return app.exec();
}
