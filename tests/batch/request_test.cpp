// The typed choices read from text: every accepted name and its way back, the refusals with
// their messages, and a project configuration whose bad text is raised at the stage that uses it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kelvaro_pro/core/batch_request.h"
#include "kelvaro_pro/core/transcription_choices.h"

namespace {

namespace kp = kelvaro_pro::core;

// Runs f and folds its outcome into one string, so a single comparison checks both the exception
// type and its text. A std::exception that is not an E comes back as "wrong kind: ..." and a
// normal return as "no error"; neither can pass for an expected message. Anything not derived from
// std::exception escapes to the test framework.
template <typename E, typename F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong kind: ") + e.what();
  }
  return "no error";
}

TEST(Choices, EveryNameReadsBackAndOtherTextIsRefused) {
  // The trip through the enum and back catches mixed-up values: if "int8_float32" were parsed as
  // the value of "int8", the name returned would be "int8" and the comparison would fail.
  for (const char* name : {"faster-whisper", "openai-whisper"})
    EXPECT_EQ(kp::engine_name(kp::parse_engine(name)), name);
  for (const char* name : {"auto", "cpu", "cuda"}) EXPECT_EQ(kp::device_name(kp::parse_device(name)), name);
  for (const char* name :
       {"int8", "int8_float32", "int8_float16", "int8_bfloat16", "float32", "float16", "bfloat16", "default", "auto"})
    EXPECT_EQ(kp::compute_type_name(kp::parse_compute_type(name)), name);

  // Matching is case-sensitive here, unlike for export formats, and the message quotes the text as
  // it was given.
  EXPECT_EQ(message_of<std::invalid_argument>([] { kp::parse_engine("Faster-Whisper"); }),
            "Motor de transcrição inválido: Faster-Whisper");
  EXPECT_EQ(message_of<std::invalid_argument>([] { kp::parse_engine(""); }), "Motor de transcrição inválido: ");
  EXPECT_EQ(message_of<std::invalid_argument>([] { kp::parse_device("CUDA"); }), "Dispositivo inválido: CUDA");
  // This parser throws std::runtime_error where the engine and device parsers throw
  // std::invalid_argument, so a handler for the latter alone would miss it.
  EXPECT_EQ(message_of<std::runtime_error>([] { kp::parse_compute_type("INT8"); }),
            "unsupported compute type 'INT8' (expected int8, int8_float32, int8_float16, int8_bfloat16, "
            "float32, float16, bfloat16, default or auto)");
}

TEST(Choices, FormatsInAnyCaseOnceEachUnknownOnesNamedSorted) {
  using F = kp::ExportFormat;
  // Seven names give six formats: "srt" repeats "SRT" once case is ignored, and the order of first
  // appearance is kept.
  EXPECT_EQ(kp::parse_export_formats({"SRT", "txt", "srt", "Json", "docx", "PDF", "vtt"}),
            (std::vector<F>{F::kSrt, F::kTxt, F::kJson, F::kDocx, F::kPdf, F::kVtt}));
  EXPECT_TRUE(kp::parse_export_formats({}).empty());
  EXPECT_EQ(message_of<std::invalid_argument>([] {
              // "ODT" and "odt" count as one unknown name, the valid "txt" is not listed, and
              // "doc" comes first although it was given after "ODT".
              kp::parse_export_formats({"txt", "ODT", "doc", "odt"});
            }),
            "Formatos não suportados: doc, odt");
  for (F f : {F::kTxt, F::kDocx, F::kPdf, F::kSrt, F::kVtt, F::kJson})
    EXPECT_EQ(kp::parse_export_formats({std::string(kp::export_format_name(f))}), std::vector<F>{f});
}

TEST(BatchRequestFromConfig, TakesEveryChoiceAndRaisesBadTextAtItsStage) {
  kp::ProjectConfig config;
  config.engine = "openai-whisper";
  config.model = "/models/tiny.en";
  config.device = "cpu";
  config.compute = "no such type";  // the reference back-end has no compute type: not read
  config.language = "pt";
  config.timestamps = false;
  config.formats = {"srt", "TXT"};
  const kp::BatchRequest good = kp::BatchRequest::from_config(config, true);
  const kp::TranscriptionRequest& r = good.for_transcription();
  EXPECT_EQ(r.engine, kp::Engine::kOpenAiWhisper);
  EXPECT_EQ(r.model, "/models/tiny.en");
  EXPECT_EQ(r.device, kp::Device::kCpu);
  EXPECT_EQ(r.language, "pt");
  EXPECT_EQ(r.formats, (std::vector<kp::ExportFormat>{kp::ExportFormat::kSrt, kp::ExportFormat::kTxt}));
  EXPECT_FALSE(r.include_timestamps);
  EXPECT_TRUE(r.overwrite);
  // Both stages hand out the same object, not equal copies; r refers into it, so good must outlive
  // r.
  EXPECT_EQ(&good.for_export(), &r);

  struct Case {
    const char* engine;
    const char* device;
    const char* compute;
    const char* format;
    const char* transcription_error;  // empty: none
    const char* export_error;
  };
  // The first three rows fix the order of the transcription checks: with engine, device and
  // compute all bad only the engine is reported, then the device, then the compute type. In the
  // last row the trailing space makes "pdf " unknown, which fails the export but leaves
  // transcription usable.
  const Case cases[] = {
      {"whisper", "GPU", "int3", "odt", "Motor de transcrição inválido: whisper", "Formatos não suportados: odt"},
      {"faster-whisper", "GPU", "int3", "txt", "Dispositivo inválido: GPU", ""},
      {"faster-whisper", "cpu", "int3", "txt", "unsupported compute type 'int3'", ""},
      {"faster-whisper", "cpu", "float16", "pdf ", "", "Formatos não suportados: pdf "},
  };
  for (const auto& c : cases) {
    config.engine = c.engine;
    config.device = c.device;
    config.compute = c.compute;
    config.formats = {c.format};
    // Built outside message_of, so an exception thrown here would fail the test: bad text must
    // wait until a stage asks for the request.
    const kp::BatchRequest request = kp::BatchRequest::from_config(config);
    const std::string transcription = message_of<std::exception>([&] { request.for_transcription(); });
    const std::string output = message_of<std::exception>([&] { request.for_export(); });
    // rfind with position 0 is a prefix test, needed because the compute type message goes on to
    // list the accepted names. The export message is compared whole.
    EXPECT_EQ(transcription.rfind(*c.transcription_error ? c.transcription_error : "no error", 0), 0u) << transcription;
    EXPECT_EQ(output, *c.export_error ? c.export_error : "no error");
  }
}

}  // namespace

namespace {

TEST(BatchRequestFromConfig, TakesTheSubtitleChoices) {
  kp::ProjectConfig config;
  // Stored by value because the BatchRequest is a temporary: a reference into it would dangle
  // after this statement.
  const kp::TranscriptionRequest plain = kp::BatchRequest::from_config(config).for_export();
  EXPECT_FALSE(plain.word_timestamps);
  EXPECT_EQ(plain.subtitles, kp::SubtitleOptions{});

  config.subtitle_shape = true;
  config.max_line_width = 30;
  config.max_lines = 1;
  const kp::TranscriptionRequest shaped = kp::BatchRequest::from_config(config).for_transcription();
  EXPECT_TRUE(shaped.subtitles.shape);
  EXPECT_EQ(shaped.subtitles.max_line_width, 30);
  EXPECT_EQ(shaped.subtitles.max_lines, 1);
  EXPECT_FALSE(shaped.word_timestamps) << "shaping alone estimates the word times";

  // Karaoke tags need the words, so karaoke times them.
  config.karaoke = true;
  // Shaping is still on from above and only karaoke has changed, so the switch of word_timestamps
  // from false to true is due to karaoke.
  const kp::TranscriptionRequest karaoke = kp::BatchRequest::from_config(config).for_transcription();
  EXPECT_TRUE(karaoke.subtitles.karaoke);
  EXPECT_TRUE(karaoke.word_timestamps);
}

}  // namespace
