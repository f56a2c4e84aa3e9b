#pragma once

#include <QString>

// Saves SQL shown in a window to a file the administrator picks (suggested
// names the file), written whole; a refused write says why in a box. False
// when nothing was saved.
bool saveSqlAs(const QString &suggested, const QString &sql);
