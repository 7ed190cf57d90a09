// Draws the application's own images (tray states, notification faces, the help button, the
// icons of the devices that show a project, the status strip's faces and turning mark, the
// drop area, the resize grip and the hover icons) into
// resources/images/. Run once after changing a drawing; the PNGs are committed.
//   out/dev/make-images resources/images
#include <cstdio>
#include <cmath>
#include <functional>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws one picture into a transparent ARGB image and writes it as folder/name.png. draw gets the
// painter with antialiasing on and the whole image as a rectangle at the origin. A failed write is
// only reported on stderr, and the run goes on.
void save(const QString& folder, const char* name, QSize size, const std::function<void(QPainter&, QRectF)>& draw) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
    // The painter must end before saving so that all drawing is in the image.
    p.end();
    const QString path = folder + "/" + name + ".png";
    if (!image.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// The mark: a "V" in a rounded square.
void mark(QPainter& p, QRectF r, QColor fill, QColor ink) {
    // Leaves a 2 px margin on each side. On the 50 x 44 tray, s is 40 and the box spans x 5 to 45
    // and y 2 to 42, with a corner radius of 8.8 and a 5.6 px pen.
    const qreal s = std::min(r.width(), r.height()) - 4;
    QRectF box(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, s * 0.22, s * 0.22);
    QPen pen(ink, s * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath v;
    // The V runs from a point a quarter in and 28% down at the left, to the bottom centre a
    // quarter up, to the mirrored point. On the tray these are (15, 13.2), (25, 32) and (35,
    // 13.2).
    v.moveTo(box.left() + s * 0.25, box.top() + s * 0.28);
    v.lineTo(box.center().x(), box.bottom() - s * 0.25);
    v.lineTo(box.right() - s * 0.25, box.top() + s * 0.28);
    p.drawPath(v);
}

void face(QPainter& p, QRectF r, QColor fill, int mood) {
    // Leaves 4 px on each side. On the 128 alert, s is 120, and the eyes sit 20.4 px either side
    // of centre and 45.6 px below the disc's top, with radius 7.2.
    const qreal s = std::min(r.width(), r.height()) - 8;
    QRectF c(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(c.center().x() - s * 0.17, c.top() + s * 0.38), s * 0.06, s * 0.06);
    p.drawEllipse(QPointF(c.center().x() + s * 0.17, c.top() + s * 0.38), s * 0.06, s * 0.06);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, s * 0.06, Qt::SolidLine, Qt::RoundCap));
    QRectF mouth(c.left() + s * 0.28, c.top() + s * 0.48, s * 0.44, s * 0.28);
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. 200° to 340° is
    // the lower arc, a smile. 20° to 160° is the upper arc, moved down 16% of s to make a frown.
    // Zero draws a flat mouth whose left end is 5% of s lower, 6 px at 128.
    if (mood > 0) p.drawArc(mouth, 200 * 16, 140 * 16);
    else if (mood < 0) p.drawArc(mouth.translated(0, s * 0.16), 20 * 16, 140 * 16);
    else p.drawLine(QPointF(mouth.left(), mouth.center().y() + s * 0.05), QPointF(mouth.right(), mouth.center().y()));
}

// Device icons: a dark outline glyph on a transparent square, one stroke width for all.
const QColor kDeviceInk(60, 60, 60);

// The width is 6% of the shorter side, 3.84 px on the 64 px device icons.
QPen deviceStroke(qreal s) { return QPen(kDeviceInk, s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A screen of a desktop: the display on a stand and a foot.
void monitor(QPainter& p, QRectF r) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    // On 64 px the screen is 51.2 x 33.28 from (6.4, 10.24). The neck runs from its bottom at
    // 43.52 down to 52.48, and the 23 px foot lies just below at 53.76.
    QRectF screen(r.left() + s * 0.1, r.top() + s * 0.16, s * 0.8, s * 0.52);
    p.drawRoundedRect(screen, s * 0.05, s * 0.05);
    const qreal x = r.center().x();
    p.drawLine(QPointF(x, screen.bottom()), QPointF(x, r.top() + s * 0.82));
    p.drawLine(QPointF(x - s * 0.18, r.top() + s * 0.84), QPointF(x + s * 0.18, r.top() + s * 0.84));
}

// A hand-held device standing upright: its frame, a screen line at the top and a button.
void handheld(QPainter& p, QRectF r, qreal widthShare, qreal heightShare) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    // The body is centred and takes widthShare and heightShare of the side. On 64 px the phone
    // (0.46) is 29.44 wide and the tablet (0.66) 42.24, both 53.76 tall.
    QRectF body(r.center().x() - s * widthShare / 2, r.center().y() - s * heightShare / 2, s * widthShare,
                s * heightShare);
    p.drawRoundedRect(body, s * 0.08, s * 0.08);
    p.drawLine(QPointF(body.center().x() - s * 0.06, body.top() + s * 0.09),
               QPointF(body.center().x() + s * 0.06, body.top() + s * 0.09));
    // The button is a filled dot, so the pen is switched off and the brush takes the ink.
    p.setPen(Qt::NoPen);
    p.setBrush(kDeviceInk);
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - s * 0.09), s * 0.04, s * 0.04);
}

// A terminal window: a frame, a title bar line and a prompt.
void terminal(QPainter& p, QRectF r) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    QRectF frame(r.left() + s * 0.1, r.top() + s * 0.16, s * 0.8, s * 0.68);
    p.drawRoundedRect(frame, s * 0.06, s * 0.06);
    p.drawLine(QPointF(frame.left(), frame.top() + s * 0.14), QPointF(frame.right(), frame.top() + s * 0.14));
    QPainterPath prompt;
    prompt.moveTo(frame.left() + s * 0.14, frame.top() + s * 0.28);
    prompt.lineTo(frame.left() + s * 0.28, frame.top() + s * 0.39);
    prompt.lineTo(frame.left() + s * 0.14, frame.top() + s * 0.5);
    p.drawPath(prompt);
    p.drawLine(QPointF(frame.left() + s * 0.34, frame.top() + s * 0.52),
               QPointF(frame.left() + s * 0.52, frame.top() + s * 0.52));
}

// A question mark in a circle, for a device of no known kind.
void question(QPainter& p, QRectF r) {
    const qreal s = std::min(r.width(), r.height());
    p.setPen(deviceStroke(s));
    p.setBrush(Qt::NoBrush);
    QRectF circle(r.center().x() - s * 0.4, r.center().y() - s * 0.4, s * 0.8, s * 0.8);
    p.drawEllipse(circle);
    QPainterPath hook;
    const QPointF c = circle.center();
    // The hook is an arc of a circle 0.26 s across above centre, starting at 160° and sweeping
    // 230° clockwise, since the sweep is negative. A curve then runs down to 0.1 s below centre,
    // and the dot sits beneath at 0.23 s.
    hook.arcMoveTo(QRectF(c.x() - s * 0.13, c.y() - s * 0.27, s * 0.26, s * 0.26), 160);
    hook.arcTo(QRectF(c.x() - s * 0.13, c.y() - s * 0.27, s * 0.26, s * 0.26), 160, -230);
    hook.quadTo(QPointF(c.x(), c.y() + s * 0.0), QPointF(c.x(), c.y() + s * 0.1));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(kDeviceInk);
    p.drawEllipse(QPointF(c.x(), c.y() + s * 0.23), s * 0.045, s * 0.045);
}

// The status strip's faces: a white disc with grey features, readable on the green and red bands.
void stripFace(QPainter& p, QRectF r, int mood) {
    // Only a 1 px margin on each side. Any mood that is not positive draws the frown, so this face
    // has no flat mouth.
    const qreal s = std::min(r.width(), r.height()) - 2;
    QRectF c(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
    const QColor ink(80, 80, 80);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(c);
    p.setBrush(ink);
    p.drawEllipse(QPointF(c.center().x() - s * 0.17, c.top() + s * 0.38), s * 0.07, s * 0.07);
    p.drawEllipse(QPointF(c.center().x() + s * 0.17, c.top() + s * 0.38), s * 0.07, s * 0.07);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, s * 0.08, Qt::SolidLine, Qt::RoundCap));
    QRectF mouth(c.left() + s * 0.26, c.top() + s * 0.46, s * 0.48, s * 0.3);
    if (mood > 0) p.drawArc(mouth, 200 * 16, 140 * 16);
    else p.drawArc(mouth.translated(0, s * 0.18), 20 * 16, 140 * 16);
}

// The turning mark: twelve spokes whose ink fades clockwise, so a turn shows.
void processing(QPainter& p, QRectF r) {
    const QPointF c = r.center();
    // On 32 px the spokes run from 6.75 to 15 px from the centre.
    const qreal outer = std::min(r.width(), r.height()) / 2 - 1, inner = outer * 0.45;
    for (int i = 0; i < 12; ++i) {
        QColor ink(40, 40, 40);
        // Opacity climbs from 0.15 on spoke 0 to 1.0 on spoke 11.
        ink.setAlphaF(0.15f + 0.85f * float(i) / 11.0f);
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        // Spoke i is at i × 30° from twelve o'clock. x adds the sine and y subtracts the cosine
        // because y grows downward, so the spokes go round clockwise.
        const qreal a = i * 30.0 * 3.14159265358979 / 180.0;
        p.drawLine(QPointF(c.x() + inner * std::sin(a), c.y() - inner * std::cos(a)),
                   QPointF(c.x() + outer * std::sin(a), c.y() - outer * std::cos(a)));
    }
}

// The folder drop area: a dashed frame around a folder with an arrow into it.
void dropArea(QPainter& p, QRectF r, QColor ink) {
    p.setPen(QPen(ink, 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // Inset 2 px so the 2 px dashed pen stays inside the image.
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 10, 10);
    const QPointF c = r.center();
    // Offsets are fixed pixels from the centre, sized for the 160 x 120 drop image. The folder is
    // 52 px wide and spans from 14 px above centre to 22 below, with its tab rising on the left.
    QPainterPath folder;
    folder.moveTo(c.x() - 26, c.y() - 8);
    folder.lineTo(c.x() - 26, c.y() + 22);
    folder.lineTo(c.x() + 26, c.y() + 22);
    folder.lineTo(c.x() + 26, c.y() - 8);
    folder.lineTo(c.x() - 2, c.y() - 8);
    folder.lineTo(c.x() - 8, c.y() - 14);
    folder.lineTo(c.x() - 26, c.y() - 14);
    folder.closeSubpath();
    p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(folder);
    // The shaft falls from 40 px above centre to a tip 8 px below, inside the folder, where two 8
    // px head strokes meet.
    p.drawLine(QPointF(c.x(), c.y() - 40), QPointF(c.x(), c.y() + 8));
    p.drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x(), c.y() + 8));
    p.drawLine(QPointF(c.x() + 8, c.y()), QPointF(c.x(), c.y() + 8));
}

// Hover icons, 24 x 24: the plain ones in grey, the hovered ones ("…2") in blue.
void folderIcon(QPainter& p, QRectF r) {
    // The glyphs set no pen or brush of their own and draw with what icon sets. Their offsets are
    // fixed pixels fitted to a 24 px square.
    QPainterPath f;
    f.moveTo(r.left() + 3, r.top() + 6);
    f.lineTo(r.left() + 10, r.top() + 6);
    f.lineTo(r.left() + 12, r.top() + 8);
    f.lineTo(r.right() - 3, r.top() + 8);
    f.lineTo(r.right() - 3, r.bottom() - 5);
    f.lineTo(r.left() + 3, r.bottom() - 5);
    f.closeSubpath();
    p.drawPath(f);
}
void macIcon(QPainter& p, QRectF r) {
    p.drawRoundedRect(QRectF(r.left() + 3, r.top() + 4, r.width() - 6, r.height() - 11), 2, 2);
    p.drawLine(QPointF(r.center().x() - 5, r.bottom() - 3), QPointF(r.center().x() + 5, r.bottom() - 3));
}
void penIcon(QPainter& p, QRectF r) {
    p.drawLine(QPointF(r.left() + 5, r.bottom() - 5), QPointF(r.right() - 6, r.top() + 6));
    p.drawLine(QPointF(r.left() + 5, r.bottom() - 5), QPointF(r.left() + 4, r.bottom() - 3));
    p.drawLine(QPointF(r.right() - 9, r.top() + 4), QPointF(r.right() - 4, r.top() + 9));
}
void earthIcon(QPainter& p, QRectF r) {
    const QRectF c = r.adjusted(3, 3, -3, -3);
    p.drawEllipse(c);
    // A second ellipse, narrowed by 28% of the width on each side, forms the meridian. On a 24 px
    // icon the disc spans 3 to 21 and the meridian 8.04 to 15.96.
    p.drawEllipse(c.adjusted(c.width() * 0.28, 0, -c.width() * 0.28, 0));
    p.drawLine(QPointF(c.left(), c.center().y()), QPointF(c.right(), c.center().y()));
}
void uploadIcon(QPainter& p, QRectF r) {
    const QPointF top(r.center().x(), r.top() + 3);
    p.drawLine(top, QPointF(top.x(), r.bottom() - 6));
    p.drawLine(top, QPointF(top.x() - 6, top.y() + 6));
    p.drawLine(top, QPointF(top.x() + 6, top.y() + 6));
    p.drawLine(QPointF(r.left() + 3, r.bottom() - 2), QPointF(r.right() - 3, r.bottom() - 2));
}
void clockIcon(QPainter& p, QRectF r) {
    const QRectF c = r.adjusted(3, 3, -3, -3);
    p.drawEllipse(c);
    // Hands run from the centre to 4 px below the top and to 5 px short of the right edge,
    // pointing at twelve and three.
    p.drawLine(c.center(), QPointF(c.center().x(), c.top() + 4));
    p.drawLine(c.center(), QPointF(c.right() - 5, c.center().y()));
}
void toolsIcon(QPainter& p, QRectF r) {
    p.drawLine(QPointF(r.left() + 4, r.bottom() - 4), QPointF(r.right() - 8, r.top() + 8));
    p.drawEllipse(QRectF(r.right() - 12, r.top() + 2, 10, 10));
}
void devicesIcon(QPainter& p, QRectF r) {
    // A large screen, 60% wide, at the left, and a narrow upright one, 30% wide, overlapping its
    // right side.
    p.drawRoundedRect(QRectF(r.left() + 2, r.top() + 4, r.width() * 0.6, r.height() * 0.55), 2, 2);
    p.drawRoundedRect(QRectF(r.right() - r.width() * 0.32, r.top() + r.height() * 0.35, r.width() * 0.3,
                             r.height() * 0.6), 2, 2);
}
// Sets the shared 2 px round pen and no fill, then lets glyph draw into r.
void icon(QPainter& p, QRectF r, QColor ink, void (*glyph)(QPainter&, QRectF)) {
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    glyph(p, r);
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is made, so drawing needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The output folder is the first argument, or resources/images relative to the working folder.
    const QString folder = argc > 1 ? argv[1] : "resources/images";
    const QSize tray(50, 44);  // drawn at twice the 25 x 22 point size
    // Four tray marks: dark with white ink, the inverse for the over state, and two coloured fills
    // for busy and stopped.
    save(folder, "status-vantrel", tray, [](QPainter& p, QRectF r) { mark(p, r, QColor(60, 60, 60), Qt::white); });
    save(folder, "status-vantrel-over", tray, [](QPainter& p, QRectF r) { mark(p, r, Qt::white, QColor(60, 60, 60)); });
    save(folder, "status-vantrel-busy", tray, [](QPainter& p, QRectF r) { mark(p, r, QColor(240, 180, 40), Qt::white); });
    save(folder, "status-vantrel-stop", tray, [](QPainter& p, QRectF r) { mark(p, r, QColor(230, 80, 85), Qt::white); });
    const QSize alert(128, 128);
    save(folder, "happy-alert", alert, [](QPainter& p, QRectF r) { face(p, r, QColor(128, 185, 85), 1); });
    save(folder, "unsure-alert", alert, [](QPainter& p, QRectF r) { face(p, r, QColor(240, 190, 60), 0); });
    save(folder, "sad-alert", alert, [](QPainter& p, QRectF r) { face(p, r, QColor(247, 113, 117), -1); });
    // A grey ring inset 3 px around a bold 24 px question mark, centred in 42 x 42.
    save(folder, "support", QSize(42, 42), [](QPainter& p, QRectF r) {
        p.setPen(QPen(QColor(133, 133, 133), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(3, 3, -3, -3));
        QFont f("Helvetica");
        f.setPixelSize(24);
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, "?");
    });
    const QSize device(64, 64);
    save(folder, "device-desktop", device, monitor);
    save(folder, "device-phone", device, [](QPainter& p, QRectF r) { handheld(p, r, 0.46, 0.84); });
    save(folder, "device-tablet", device, [](QPainter& p, QRectF r) { handheld(p, r, 0.66, 0.84); });
    save(folder, "device-console", device, terminal);
    save(folder, "device-unknown", device, question);
    const QSize strip(32, 32);
    save(folder, "happy-face", strip, [](QPainter& p, QRectF r) { stripFace(p, r, 1); });
    save(folder, "sad-face", strip, [](QPainter& p, QRectF r) { stripFace(p, r, -1); });
    save(folder, "processing", strip, processing);
    const QSize drop(160, 120);
    save(folder, "drop", drop, [](QPainter& p, QRectF r) { dropArea(p, r, QColor(190, 190, 190)); });
    save(folder, "drop-over", drop, [](QPainter& p, QRectF r) { dropArea(p, r, QColor(0, 174, 239)); });
    // Two 1 px lines at y 2.5 and 5.5. A 1 px pen centred on a half pixel covers exactly rows 2
    // and 5, so the lines stay sharp under antialiasing.
    save(folder, "grip", QSize(40, 8), [](QPainter& p, QRectF r) {
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.drawLine(QPointF(r.left() + 6, 2.5), QPointF(r.right() - 6, 2.5));
        p.drawLine(QPointF(r.left() + 6, 5.5), QPointF(r.right() - 6, 5.5));
    });
    const QSize hover(24, 24);
    const QColor plain(150, 150, 150), hovered(0, 174, 239);
    struct Glyph { const char* name; void (*draw)(QPainter&, QRectF); };
    for (const Glyph& g : {Glyph{"folder", folderIcon}, Glyph{"mac", macIcon}, Glyph{"pen", penIcon},
                           Glyph{"earth", earthIcon}}) {
        // Each glyph is saved twice, as name and name2. Capturing by reference is enough because
        // save runs the drawing before it returns.
        save(folder, g.name, hover, [&](QPainter& p, QRectF r) { icon(p, r, plain, g.draw); });
        save(folder, (std::string(g.name) + "2").c_str(), hover, [&](QPainter& p, QRectF r) { icon(p, r, hovered, g.draw); });
    }
    // The tools pane's pictures and the recent-project placeholder (60 x 60 points, drawn at twice).
    const QSize tile(120, 120);
    struct Tile { const char* name; QColor fill; const char* text; };
    for (const Tile& t : {Tile{"convert@2x", QColor(0, 174, 239), "</>"}, Tile{"ftp", QColor(98, 195, 146), "FTP"},
                          Tile{"github", QColor(60, 60, 60), "GH"}, Tile{"amazon", QColor(240, 150, 40), "S3"},
                          Tile{"recent-placeholder", QColor(207, 207, 207), "V"}}) {
        // A rounded tile inset 4 px with an 18 px radius, holding 34 px bold white text. Only
        // convert@2x carries the scale in its name.
        save(folder, t.name, tile, [&](QPainter& p, QRectF r) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.fill);
            p.drawRoundedRect(r.adjusted(4, 4, -4, -4), 18, 18);
            QFont f("Helvetica");
            f.setPixelSize(34);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, t.text);
        });
    }
    // The dashboard's action buttons: an icon at rest (grey) and under the mouse or on (white).
    const QSize action(44, 44);
    struct Action { const char* name; void (*draw)(QPainter&, QRectF); };
    for (const Action& a : {Action{"action-local", macIcon}, Action{"action-publish", uploadIcon},
                            Action{"action-online", earthIcon}, Action{"action-recent", clockIcon},
                            Action{"action-tools", toolsIcon}, Action{"action-devices", devicesIcon}}) {
        // The glyph gets the 32 x 32 square left after a 6 px inset, so offsets fitted for 24 px
        // leave more room. At rest the icon is light grey; in the over image it is white.
        save(folder, a.name, action, [&](QPainter& p, QRectF r) { icon(p, r.adjusted(6, 6, -6, -6), QColor(207, 207, 207), a.draw); });
        save(folder, (std::string(a.name) + "-over").c_str(), action,
             [&](QPainter& p, QRectF r) { icon(p, r.adjusted(6, 6, -6, -6), Qt::white, a.draw); });
    }
    // The avatar picker's picture before a pick: a grey head and shoulders on a light disc.
    save(folder, "head@2x", QSize(240, 240), [](QPainter& p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(235, 235, 235));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.setBrush(QColor(190, 190, 190));
        // The head is 84 px across and spans 48 to 132 down. The shoulders are the top half of a
        // 160 x 150 ellipse whose top is at 140, so they end at its centre line, 215.
        p.drawEllipse(QRectF(r.center().x() - 42, r.top() + 48, 84, 84));
        p.drawChord(QRectF(r.center().x() - 80, r.top() + 140, 160, 150), 0, 180 * 16);
    });
    // The large mark: s is 252, leaving 2 px on each side.
    save(folder, "vantrel", QSize(256, 256), [](QPainter& p, QRectF r) { mark(p, r, QColor(0, 174, 239), Qt::white); });
    return 0;
}
