// Renders one drawing to a picture of an exact size, at build time.
//
//   render_pictures DRAWING OUTPUT WIDTH HEIGHT opaque|keyed|alpha
//
// opaque: 24-bit, the drawing covers the whole picture.
// keyed:  24-bit, the drawing's empty area becomes magenta, which the window
//         masks; edges are blended onto the orange panel the picture sits on.
// alpha:  32-bit with an alpha channel.

#include "app/colors.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <QTextStream>

namespace {

constexpr QRgb kKey = qRgb(255, 0, 255);
constexpr QRgb kPanel = quorvane::kOrange; // what the keyed pictures sit on

// The offscreen platform complains about an unset runtime directory; the
// drawing's own warnings still come through.
QtMessageHandler default_messages = nullptr;

void Messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
  default_messages(type, context, message);
}

int Fail(const QString& message) {
  QTextStream(stderr) << "render_pictures: " << message << '\n';
  return 1;
}

QImage Render(QSvgRenderer& drawing, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                         QPainter::SmoothPixmapTransform);
  drawing.render(&painter, QRectF(0, 0, width, height));
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

// Empty pixels take the key colour, partly covered ones are laid on the panel.
QImage Keyed(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB888);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      const int a = qAlpha(p);
      if (a == 0) {
        out.setPixel(x, y, kKey);
        continue;
      }
      auto mix = [a](int front, int back) { return (front * a + back * (255 - a) + 127) / 255; };
      out.setPixel(x, y, qRgb(mix(qRed(p), qRed(kPanel)), mix(qGreen(p), qGreen(kPanel)),
                              mix(qBlue(p), qBlue(kPanel))));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  default_messages = qInstallMessageHandler(Messages);
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 6) {
    return Fail("usage: render_pictures DRAWING OUTPUT WIDTH HEIGHT opaque|keyed|alpha");
  }
  bool width_ok = false;
  bool height_ok = false;
  const int width = args[3].toInt(&width_ok);
  const int height = args[4].toInt(&height_ok);
  if (!width_ok || !height_ok || width <= 0 || height <= 0) {
    return Fail("bad size " + args[3] + " x " + args[4]);
  }
  QSvgRenderer drawing(args[1]);
  if (!drawing.isValid()) {
    return Fail("cannot read " + args[1]);
  }

  const QImage rendered = Render(drawing, width, height);
  QImage picture;
  const QString& mode = args[5];
  if (mode == "opaque") {
    picture = rendered.convertToFormat(QImage::Format_RGB888);
  } else if (mode == "keyed") {
    picture = Keyed(rendered);
  } else if (mode == "alpha") {
    picture = rendered;
  } else {
    return Fail("unknown mode " + mode);
  }
  if (!picture.save(args[2])) {
    return Fail("cannot write " + args[2]);
  }
  return 0;
}
