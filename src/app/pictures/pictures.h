// The window's pictures, embedded in the program.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace quorvane {

// 574 x 57, 24-bit: the strip across the top of the window.
QImage BannerPicture();

// 25 x 20, 24-bit, magenta where the panel shows through.
QImage CreditPicture();

// 20 x 18, 24-bit, magenta where the panel shows through.
QImage HomePagePicture();

// 32 x 32 with alpha.
QIcon WindowIcon();

// The picture with its exactly-magenta pixels made transparent.
QPixmap MaskedPicture(const QImage& picture);

}  // namespace quorvane
