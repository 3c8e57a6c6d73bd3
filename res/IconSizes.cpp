// Build-time tool: writes the program's icon as PNG files of the sizes the
// desktop's icon theme asks for, drawn from the one bitmap the window uses.
//   zel_icon_sizes OUTDIR SIZE...   writes OUTDIR/SIZE.png for each SIZE
#include "res/zel.xpm"

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: zel_icon_sizes OUTDIR SIZE...\n", stderr);
        return 2;
    }
    const QImage icon(zel_xpm);
    if (icon.isNull()) {
        std::fputs("zel_icon_sizes: the icon bitmap cannot be read\n", stderr);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "zel_icon_sizes: not a size: %s\n", argv[i]);
            return 2;
        }
        // The bitmap is pixel art: enlarged, its pixels stay sharp squares;
        // reduced, they are averaged so that thin lines do not vanish.
        const Qt::TransformationMode mode =
            size >= icon.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
        const QImage scaled = icon.convertToFormat(QImage::Format_ARGB32)
                                  .scaled(size, size, Qt::IgnoreAspectRatio, mode);
        const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/%1.png").arg(size);
        if (!scaled.save(path, "PNG")) {
            std::fprintf(stderr, "zel_icon_sizes: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
