#pragma once

#include <QIcon>
#include <QList>

namespace ui {

// The program's own small pictures, drawn at 16 x 16.
enum class Picture {
    // The object tree's image list, in its order.
    ClosedFolder,
    OpenFolder,
    Table,
    Page,
    Pages,
    Column,
    Function,
    Package,
    Sequence,
    Exception,
    // Navigator and buttons.
    First,
    Prior,
    Next,
    Last,
    Connect,
    ProjectManager,
    Set,
    Print,
    Close,
    Ok,
};

QIcon picture(Picture which);
// ImageList1: closed folder, open folder, table, page, stack of pages, column.
QList<QIcon> treeImages();

} // namespace ui
