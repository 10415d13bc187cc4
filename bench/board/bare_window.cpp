// The yardstick for start-up: a bare Qt window that paints two coloured labels; with
// --full-screen it starts in full screen, as the board does when told so.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    for (const char* colour : {"#FFC107", "#4CAF50"}) {
        auto* label = new QLabel(QStringLiteral("Orders"), &window);
        label->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(colour));
        row->addWidget(label);
    }
    window.resize(1200, 720);
    if (QApplication::arguments().contains(QStringLiteral("--full-screen")))
        window.setWindowState(Qt::WindowFullScreen);
    window.show();
    return QApplication::exec();
}
