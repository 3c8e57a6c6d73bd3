// The least a Qt Widgets window can do to show a new picture of a given size
// a given number of times a second: one opaque widget that, at each tick of
// a precise timer, repaints its whole area with one of two images made in
// advance (so no frame costs anything but showing it). What this process
// spends is the floor under what ZEL's window thread spends on its analyser
// (its size, 50 times a second) and its readout (its size, 10 times a
// second). Runs until it is ended.
//
//   zel_paint_floor RATE_HZ WIDTH HEIGHT
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class Picture final : public QWidget {
public:
    Picture(int width, int height) : m_images{Filled(width, height, Qt::red), Filled(width, height, Qt::green)} {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(width, height);
    }

    void showNext() {
        m_shown ^= 1;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, m_images[m_shown]);
    }

private:
    static QImage Filled(int width, int height, Qt::GlobalColor colour) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    QImage m_images[2];
    int m_shown = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rate = argc == 4 ? std::atoi(argv[1]) : 0;
    const int width = argc == 4 ? std::atoi(argv[2]) : 0;
    const int height = argc == 4 ? std::atoi(argv[3]) : 0;
    if (rate < 1 || rate > 1000 || width < 1 || height < 1) {
        std::fputs("usage: zel_paint_floor RATE_HZ WIDTH HEIGHT\n", stderr);
        return 2;
    }
    Picture picture(width, height);
    picture.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / rate);
    QObject::connect(&timer, &QTimer::timeout, &picture, &Picture::showNext);
    timer.start();
    return app.exec();
}
