#pragma once
// Classification of a finished batch, for the summary shown to the user.

#include <string>

#include "kelvaro_pro/core/batch_summary.h"

namespace kelvaro_pro::core {

// "partial" when some files failed and some completed, "failed" when files failed and none
// completed, else "cancelled" when files were cancelled, else "success". Failures outrank
// cancellations.
std::string batch_outcome(const BatchSummary& summary);

}  // namespace kelvaro_pro::core
