/*
 * Runs the statement through the base class's execute, fetching no rows.
 */
#include "query.h"

void TFIBQuery::ExecQuery()
{
    execute();
}
