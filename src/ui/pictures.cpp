/*
 * Paints each Picture on a 16 x 16 pixmap and wraps it in a QIcon. picture() passes the value to
 * draw(), whose switch paints in place or calls folder(), page() or arrow(), whose arguments vary
 * one shape. They share one painter and leave their pen and brush on it, so a step that follows a
 * helper sets its own. Nothing is cached: each call paints afresh.
 */
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

namespace {

void folder(QPainter &p, bool open)
{
    // With a one pixel pen drawRect covers one pixel more than its width and height: the body
    // spans x 1 to 14 and y 4 to 14.
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 4, 13, 10);
    p.drawRect(1, 2, 5, 2);
    if (open) {
        p.setBrush(QColor(255, 230, 130));
        QPolygon lid;
        lid << QPoint(3, 7) << QPoint(15, 7) << QPoint(13, 14) << QPoint(1, 14);
        p.drawPolygon(lid);
    }
}

void page(QPainter &p, int dx, int dy)
{
    // The offsets move the whole sheet. Its corners run from 3 to 13 across and 1 to 14 down, so
    // dx from -3 to 2 and dy from -1 to 1 stay inside the 16 pixels.
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    QPolygon sheet;
    sheet << QPoint(3 + dx, 1 + dy) << QPoint(10 + dx, 1 + dy) << QPoint(13 + dx, 4 + dy) << QPoint(13 + dx, 14 + dy)
          << QPoint(3 + dx, 14 + dy);
    p.drawPolygon(sheet);
    p.setPen(QColor(0, 0, 160));
    for (int y = 5; y <= 11; y += 3)
        p.drawLine(5 + dx, y + dy, 11 + dx, y + dy);
}

void arrow(QPainter &p, bool left, bool bar)
{
    // Without a pen the bar is exactly 2 pixels wide: x 3 and 4 for a left arrow, ending where the
    // tip at x 5 begins.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    QPolygon head;
    if (left)
        head << QPoint(11, 3) << QPoint(11, 13) << QPoint(5, 8);
    else
        head << QPoint(5, 3) << QPoint(5, 13) << QPoint(11, 8);
    p.drawPolygon(head);
    if (bar)
        p.drawRect(left ? 3 : 11, 3, 2, 10);
}

QPixmap draw(Picture which)
{
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (which) {
    case Picture::ClosedFolder: folder(p, false); break;
    case Picture::OpenFolder: folder(p, true); break;
    case Picture::Table:
        p.setPen(QColor(0, 64, 128));
        p.setBrush(Qt::white);
        p.drawRect(1, 2, 13, 11);
        p.fillRect(2, 3, 12, 3, QColor(0, 96, 192));
        p.drawLine(1, 9, 14, 9);
        p.drawLine(6, 6, 6, 13);
        p.drawLine(10, 6, 10, 13);
        break;
    case Picture::Page: page(p, 0, 0); break;
    case Picture::Pages:
        // Back to front, each sheet covering part of the one before. The last, moved by 2 and 1,
        // reaches 15, the last pixel on both axes.
        page(p, -2, -1);
        page(p, 0, 1);
        page(p, 2, 1);
        break;
    case Picture::Column:
        p.setPen(QColor(0, 96, 0));
        p.setBrush(QColor(160, 220, 160));
        p.drawRect(5, 1, 5, 13);
        p.drawLine(5, 5, 10, 5);
        p.drawLine(5, 9, 10, 9);
        break;
    case Picture::Function: {
        // An f, for a stored function.
        QFont font = p.font();
        font.setPixelSize(14);
        font.setItalic(true);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(128, 0, 128));
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("f"));
        break;
    }
    case Picture::Package:
        p.setPen(QColor(96, 64, 0));
        p.setBrush(QColor(210, 170, 110));
        p.drawRect(1, 4, 13, 10);
        p.drawLine(1, 7, 14, 7);
        p.drawLine(7, 4, 7, 14);
        break;
    case Picture::Sequence:
        // Three rising steps: the next value.
        p.setPen(QColor(0, 80, 120));
        p.setBrush(QColor(120, 190, 230));
        // The bars stand on one base line: 10 + 4, 6 + 8 and 2 + 12 all give 14.
        p.drawRect(1, 10, 4, 4);
        p.drawRect(6, 6, 4, 8);
        p.drawRect(11, 2, 4, 12);
        break;
    case Picture::Exception:
        p.setPen(QColor(160, 0, 0));
        p.setBrush(QColor(255, 210, 60));
        p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)}));
        p.setPen(QPen(QColor(120, 0, 0), 2));
        p.drawLine(8, 5, 8, 9);
        p.drawPoint(8, 12);
        break;
    case Picture::First: arrow(p, true, true); break;
    case Picture::Prior: arrow(p, true, false); break;
    case Picture::Next: arrow(p, false, false); break;
    case Picture::Last: arrow(p, false, true); break;
    case Picture::Connect: {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 160, 0));
        QPolygon bolt;
        bolt << QPoint(9, 0) << QPoint(3, 9) << QPoint(7, 9) << QPoint(5, 15) << QPoint(13, 6) << QPoint(9, 6)
             << QPoint(11, 0);
        p.drawPolygon(bolt);
        break;
    }
    case Picture::ProjectManager:
        folder(p, true);
        p.setPen(QPen(QColor(0, 0, 128), 2));
        p.drawLine(9, 10, 14, 10);
        break;
    case Picture::Set:
    case Picture::Ok: {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // One path rather than two lines, so the corner at (6, 12) gets the round join. No brush
        // is set in this case: one would fill the tick's inside.
        QPainterPath tick;
        tick.moveTo(2, 8);
        tick.lineTo(6, 12);
        tick.lineTo(14, 3);
        p.drawPath(tick);
        break;
    }
    case Picture::Print:
        p.setPen(QColor(48, 48, 48));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(1, 6, 14, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 8, 5);
        p.drawRect(4, 10, 8, 5);
        break;
    case Picture::Close:
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(192, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(3, 3, 12, 12);
        p.drawLine(12, 3, 3, 12);
        break;
    }
    return pixmap;
}

} // namespace

QIcon picture(Picture which)
{
    // The disabled state is drawn by the style from the normal picture, greyed.
    return QIcon(draw(which));
}

QList<QIcon> treeImages()
{
    // The place in this list equals the enum's value (ClosedFolder 0, Table 2, Exception 9). A
    // picture added or moved in one must be added or moved in the other, or indexes show the wrong
    // icon.
    return {picture(Picture::ClosedFolder), picture(Picture::OpenFolder), picture(Picture::Table),
            picture(Picture::Page),         picture(Picture::Pages),      picture(Picture::Column),
            picture(Picture::Function),     picture(Picture::Package),    picture(Picture::Sequence),
            picture(Picture::Exception)};
}

} // namespace ui
