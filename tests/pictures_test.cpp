// The embedded pictures load with their sizes, depths and transparent parts.
#include <QFile>
#include <QtTest>

#include "app/pictures/pictures.h"

namespace {

// Bits per pixel from a BMP's information header.
int BmpDepth(const QString& path) {
  // Returns -1 when the file cannot be opened, is shorter than 30 bytes or lacks the "BM"
  // signature, so a failed read never compares equal to a real depth.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = file.read(30);
  if (head.size() < 30 || !head.startsWith("BM")) return -1;
  // Bytes 28 and 29 are the bit-count field of the BMP information header, stored little-endian,
  // so 0x18 then 0x00 gives 24.
  return static_cast<unsigned char>(head[28]) | static_cast<unsigned char>(head[29]) << 8;
}

}  // namespace

class PicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void BannerIsOpaque() {
    const QImage banner = quorvane::BannerPicture();
    QCOMPARE(banner.size(), QSize(574, 57));
    QVERIFY(!banner.hasAlphaChannel());
    // The decoded image has no alpha, and the stored file is also checked to be 24-bit, so neither
    // the source nor the loader adds transparency.
    QCOMPARE(BmpDepth(":/pictures/banner.bmp"), 24);
  }

  void KeyedPicturesMaskTheirMagenta_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("credit") << quorvane::CreditPicture() << ":/pictures/credit.bmp" << QSize(25, 20);
    QTest::newRow("home") << quorvane::HomePagePicture() << ":/pictures/home.bmp" << QSize(20, 18);
  }

  void KeyedPicturesMaskTheirMagenta() {
    QFETCH(QImage, picture);
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QCOMPARE(picture.size(), size);
    QVERIFY(!picture.hasAlphaChannel());
    QCOMPARE(BmpDepth(path), 24);

    const QImage masked = quorvane::MaskedPicture(picture).toImage();
    QCOMPARE(masked.size(), size);
    int keyed = 0;
    int shown = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        // Both sides carry full alpha because the source has no alpha channel, so the key test is
        // an exact match on opaque magenta.
        const bool key = picture.pixel(x, y) == qRgb(255, 0, 255);
        QCOMPARE(qAlpha(masked.pixel(x, y)), key ? 0 : 255);
        (key ? keyed : shown) += 1;
      }
    }
    // Requiring both counts above zero stops a picture that is all key, or has no key at all, from
    // passing the alpha loop vacuously.
    QVERIFY(keyed > 0);
    QVERIFY(shown > 0);
    QCOMPARE(picture.pixel(0, 0), qRgb(255, 0, 255));
  }

  void IconHasTransparentCorners() {
    const QIcon icon = quorvane::WindowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(32, 32).toImage();
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(image.hasAlphaChannel());
    // Opposite corners must be fully transparent, while a point near the bottom centre must be
    // fully opaque.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(31, 31)), 0);
    QCOMPARE(qAlpha(image.pixel(16, 28)), 255);
  }
};

QTEST_MAIN(PicturesTest)
#include "pictures_test.moc"
