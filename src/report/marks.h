#pragma once

#include "vocabulary/vocabulary.h"

#include <QList>
#include <QString>

class Tdm;

// The report's marks: what a privilege row puts under its column.
namespace report {

// The tick printed for a privilege held; with grant option it is followed by "+".
QString mark();

// The object kinds whose privileges the report lists (roles come as memberships).
const QList<vocabulary::Kind> &reportedKinds();

// What one privilege row adds to a report line of an object kind: the
// calculated field it marks ("Sel" ... "Use", or "Member" with "member" or
// "admin") and the mark, or no field.
struct ReportMark
{
    const char *field = nullptr;
    QString text;
};
ReportMark reportMark(vocabulary::Kind lineType, vocabulary::Kind rowType, const QString &letter, int grantOption);
// Of a mark already held and one more row's, the one the line shows.
QString strongerMark(const QString &held, const QString &added);

// Makes the data module's RepGrants work out its marks, one grants query per
// line, as it fetches each row.
void installMarks(Tdm &dm);

} // namespace report
