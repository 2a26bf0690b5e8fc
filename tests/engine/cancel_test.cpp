// Cancelling a file from another thread, with the real models of both back-ends, through the
// core's batch run as the window's Cancel and Ctrl+C do: a long recording of quiet noise, where
// every window is decoded and no segment ever comes, stops at once (the "openai-whisper"
// back-end too, which decodes the whole file before it hands anything on) and the file counts
// as cancelled, not failed. The time bound is a hang guard, far above what a stop takes (one
// encoder layer or decoding step, a fraction of a second on a desktop processor).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "checkpoint_support.h"
#include "kelvaro_pro/core/batch_runner.h"
#include "kelvaro_pro/core/engine.h"
#include "kelvaro_pro/core/transcription_cancelled.h"
#include "noise_wav.h"
#include "test_support.h"

namespace {

namespace kp = kelvaro_pro::core;
using Clock = std::chrono::steady_clock;

struct Seen : kp::BatchObserver {
  std::vector<std::string> events;
  void file_cancelled(const kp::BatchItem&) override { events.push_back("cancelled"); }
  void file_failed(const kp::BatchItem&, const std::string& message, kp::BatchStage) override {
    events.push_back("failed: " + message);
  }
  void file_finished(const kp::BatchItem&, kp::TranscriptionResult) override { events.push_back("finished"); }
};

TEST(CancelWithRealModels, ALongQuietRecordingStopsAtOnceOnBothBackEnds) {
  const auto tiny = asr_test::installed_model("tiny.en");
  if (!tiny) GTEST_SKIP() << "model tiny.en not installed (scripts/fetch-models.sh)";
  const auto checkpoint = asr_test::converted_checkpoint("tiny.en");
  asr_test::TempDir tmp;
  const auto noise = tmp / "noise.wav";
  vp_test::write_quiet_noise_wav(noise, 600);

  struct Case {
    kp::Engine engine;
    std::string model;
  };
  const Case cases[] = {{kp::Engine::kFasterWhisper, tiny->string()},
                        {kp::Engine::kOpenAiWhisper, checkpoint->string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(kp::engine_name(c.engine));
    kp::TranscriptionRequest request;
    request.engine = c.engine;
    request.model = c.model;
    request.device = kp::Device::kCpu;
    // The model is loaded first, so that the stop falls into the work on the recording.
    const auto [device, compute] =
        kp::TranscriptionEngine::resolve_hardware(c.engine, request.device, request.compute_type);
    kp::TranscriptionEngine::_get_model(
        c.engine, c.model, device,
        c.engine == kp::Engine::kFasterWhisper ? std::optional<kp::ComputeType>(compute) : std::nullopt);

    std::atomic<bool> cancel{false};
    Clock::time_point stopped;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      stopped = Clock::now();
      cancel.store(true);
    });
    // Whether the engine itself stopped (with the cancellation) rather than decoding to the end
    // of the recording, after which the run would see the request too.
    bool engine_stopped = false;
    const kp::BatchRunner runner(
        [&](const kp::TranscriptionRequest& r, const std::string& path, const kp::ProgressCallback& progress,
            const kp::DownloadProgressCallback& download) {
          try {
            return kp::BatchRunner::engine_transcribe(r, path, progress, download);
          } catch (const kp::TranscriptionCancelled&) {
            engine_stopped = true;
            throw;
          }
        },
        kp::BatchRunner::core_export);
    Seen seen;
    const auto summary = runner.run({{"1", noise.string()}}, kp::BatchRequest(request), seen, cancel);
    const auto returned = Clock::now();
    canceller.join();

    EXPECT_TRUE(engine_stopped);
    EXPECT_EQ(seen.events, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(summary.cancelled, 1);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_FALSE(std::filesystem::exists(tmp / "noise.txt"));
    EXPECT_LT(returned - stopped, std::chrono::seconds(120));
    EXPECT_GT(returned, stopped);  // still decoding when the stop came
  }
  kp::TranscriptionEngine::clear_cache();
}

}  // namespace
