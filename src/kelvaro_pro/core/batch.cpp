#include "kelvaro_pro/core/batch.h"

namespace kelvaro_pro::core {

std::string batch_outcome(const BatchSummary& summary) {
  if (summary.failed > 0) return summary.completed > 0 ? "partial" : "failed";
  if (summary.cancelled > 0) return "cancelled";
  return "success";
}

}  // namespace kelvaro_pro::core
