/*
 * Asks for a file name and writes the SQL there as UTF-8.
 */
#include "savesql.h"

#include "projects/wholefile.h"
#include "ui/messages.h"

bool saveSqlAs(const QString &suggested, const QString &sql)
{
    const QString path =
        ui::saveFileName(QStringLiteral("Save SQL"), suggested, QStringLiteral("SQL scripts (*.sql);;All files (*)"));
    // No name was chosen, so it ends without a warning, unlike a failed write.
    if (path.isEmpty())
        return false;
    QString why;
    if (!files::writeWhole(path, sql.toUtf8(), &why)) {
        ui::warning(QStringLiteral("The SQL could not be saved in %1: %2").arg(path, why));
        return false;
    }
    return true;
}
