#pragma once

#include <QObject>
#include <QString>

// The report form: holds the report's layout settings for the whole run. It is
// never shown itself; the preview shows its pages.
class TqRepGrants : public QObject
{
    Q_OBJECT
public:
    explicit TqRepGrants(QObject *parent = nullptr);

    // The database line of the title; it keeps its text from one report to the next.
    QString QRLabel2;
};
