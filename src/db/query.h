#pragma once

#include "statement.h"

// A statement that returns no rows (insert, delete, DDL).
class TFIBQuery : public TFIBStatement
{
public:
    void ExecQuery();
    void Close() override {}

protected:
    void transactionEnding() override {}
};
