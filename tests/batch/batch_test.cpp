/*
 * Checks how the three counts of a batch summary are reduced to one outcome word. A table of count
 * mixes is copied into summaries and classified, and a second test fixes what a default summary
 * holds.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelvaro_pro/core/batch.h"

namespace kp = kelvaro_pro::core;

namespace {

struct OutcomeCase {
  int completed, failed, cancelled;
  const char* outcome;
};

// Failures are weighed first: with completed files beside them the outcome is "partial", without
// any it is "failed". Cancellations matter only when nothing failed, so {1, 2, 5} is still
// "partial".
TEST(BatchOutcome, ClassifiesEveryMixOfCounts) {
  const OutcomeCase cases[] = {
      {0, 0, 0, "success"},    // an empty summary has nothing that went wrong
      {3, 0, 0, "success"},    //
      {2, 0, 1, "cancelled"},  // a cancellation after some successes
      {0, 0, 4, "cancelled"},  //
      {0, 1, 0, "failed"},     //
      {0, 1, 3, "failed"},     // failures outrank cancellations
      {2, 1, 0, "partial"},    //
      {1, 2, 5, "partial"},    //
  };
  for (const auto& c : cases) {
    kp::BatchSummary summary;
    summary.completed = c.completed;
    summary.failed = c.failed;
    summary.cancelled = c.cancelled;
    // One id per completed file, as a real run gives.
    for (int i = 0; i < c.completed; ++i) summary.new_ids.push_back("id" + std::to_string(i));
    EXPECT_EQ(kp::batch_outcome(summary), c.outcome)
        << c.completed << " completed, " << c.failed << " failed, " << c.cancelled << " cancelled";
  }
}

TEST(BatchOutcome, DefaultSummaryHasZeroCountsAndNoIds) {
  const kp::BatchSummary summary;
  EXPECT_EQ(summary.completed, 0);
  EXPECT_EQ(summary.failed, 0);
  EXPECT_EQ(summary.cancelled, 0);
  EXPECT_TRUE(summary.new_ids.empty());
  EXPECT_EQ(kp::batch_outcome(summary), "success");
}

}  // namespace
