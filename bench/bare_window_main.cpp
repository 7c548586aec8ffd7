// The reference of the tool's start-up: a bare QMainWindow program, started and measured
// as bench_zmtool starts ZMTOOL. It prints one line once its window is shown and ends.
#include <QApplication>
#include <QMainWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("bare window");
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    std::printf("shown: %d\n", window.isVisible() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
