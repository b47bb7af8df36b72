#pragma once
// The whole argument grammar: ID lists and ranges, attribute tables, argument checks.

#include "pkg/common/args.h"
#include "pkg/common/attributes.h"
#include "pkg/common/general_error.h"
#include "pkg/common/ranges.h"
#include "pkg/common/text.h"
