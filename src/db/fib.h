#pragma once

// The database components in one include.
#include "database.h"
#include "dataset.h"
#include "errors.h"
#include "query.h"
#include "transaction.h"
