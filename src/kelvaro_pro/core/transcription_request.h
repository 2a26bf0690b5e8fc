#pragma once
// What to transcribe a media file with and what to write beside it, as types: made once from
// the text of the settings, a project or the command line (see transcription_choices.h), then
// handed on unchanged to the engine and the export.

#include <string>
#include <vector>

#include "kelvaro_pro/core/subtitle_options.h"
#include "kelvaro_pro/core/transcription_choices.h"

namespace kelvaro_pro::core {

struct TranscriptionRequest {
  Engine engine = Engine::kFasterWhisper;                 // the back-end that runs the model
  std::string model = "base";                             // a size name ("tiny", "base", ...) or a model's path
  Device device = Device::kAuto;                          // where the model runs, before resolution
  ComputeType compute_type = ComputeType::kInt8;          // precision; the "faster-whisper" back-end only
  std::string language = "auto";                          // "auto" (detected) or a language code, passed on
  std::vector<ExportFormat> formats{ExportFormat::kTxt};  // documents written, in this order
  bool include_timestamps = true;                         // timed lines in txt, docx and pdf
  bool overwrite = false;                                 // replace existing outputs instead of "name (n).ext"
  bool word_timestamps = false;                           // segments carry their timed words
  SubtitleOptions subtitles;                              // how SRT and WebVTT cues are made

  bool operator==(const TranscriptionRequest&) const = default;
};

}  // namespace kelvaro_pro::core
