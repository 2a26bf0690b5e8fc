#pragma once
// The counts of one finished batch.

#include <string>
#include <vector>

namespace kelvaro_pro::core {

// completed + failed + cancelled is the number of files in the batch; new_ids holds the ids
// of the new results, in completion order (one per completed file).
struct BatchSummary {
  int completed = 0;  // transcribed and exported
  int failed = 0;     // transcription or export failed
  int cancelled = 0;  // cancelled before or during the transcription
  std::vector<std::string> new_ids;

  bool operator==(const BatchSummary&) const = default;
};

}  // namespace kelvaro_pro::core
