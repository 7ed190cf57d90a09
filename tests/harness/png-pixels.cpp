// Prints one line per image file: its width, height and the SHA-256 of its pixels as 16-bit RGBA
// (QImage's Format_RGBA64, transparency expanded, no gamma applied), or "unreadable". Two files
// with the same line show the same picture, whatever their encoding.
//   png-pixels FILE...
#include <cstdio>

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        QImageReader reader(QString::fromLocal8Bit(argv[i]));
        reader.setAutoTransform(false);
        QImage image = reader.read();
        if (image.isNull()) {
            std::printf("unreadable\n");
            status = 1;
            continue;
        }
        image = image.convertToFormat(QImage::Format_RGBA64);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int y = 0; y < image.height(); ++y)
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 8));
        std::printf("%d %d %s\n", image.width(), image.height(), hash.result().toHex().constData());
    }
    return status;
}
