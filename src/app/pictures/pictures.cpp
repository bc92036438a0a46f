/*
 * Loads the window's pictures from resources embedded in the program, and turns a picture's
 * magenta key colour into transparency so panels show through.
 */
#include "app/pictures/pictures.h"

#include <QBitmap>
#include <QColor>

namespace quorvane {

QImage BannerPicture() { return QImage(QStringLiteral(":/pictures/banner.bmp")); }

QImage CreditPicture() { return QImage(QStringLiteral(":/pictures/credit.bmp")); }

QImage HomePagePicture() { return QImage(QStringLiteral(":/pictures/home.bmp")); }

QIcon WindowIcon() { return QIcon(QStringLiteral(":/pictures/icon.png")); }

QPixmap MaskedPicture(const QImage& picture) {
  QPixmap pixmap = QPixmap::fromImage(picture);
  // Only pixels exactly equal to 255,0,255 are keyed, so edges blended toward the panel colour
  // stay drawn.
  pixmap.setMask(QBitmap::fromImage(
      picture.createMaskFromColor(QColor(255, 0, 255).rgb(), Qt::MaskInColor)));
  return pixmap;
}

}  // namespace quorvane
