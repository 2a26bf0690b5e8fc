#include "kelvaro_pro/core/batch_request.h"

namespace kelvaro_pro::core {

BatchRequest BatchRequest::from_config(const ProjectConfig& config, bool overwrite) {
  BatchRequest out{TranscriptionRequest{}};
  TranscriptionRequest& r = out._request;
  r.model = config.model;
  r.language = config.language;
  r.include_timestamps = config.timestamps;
  r.overwrite = overwrite;
  r.word_timestamps = config.word_timestamps || config.karaoke;  // karaoke tags need the words
  r.subtitles.shape = config.subtitle_shape;
  r.subtitles.max_line_width = config.max_line_width;
  r.subtitles.max_lines = config.max_lines;
  r.subtitles.karaoke = config.karaoke;
  try {
    r.engine = parse_engine(config.engine);
    r.device = parse_device(config.device);
    // Only the "faster-whisper" back-end has a compute type; the other ignores whatever it is given.
    if (r.engine == Engine::kFasterWhisper) r.compute_type = parse_compute_type(config.compute);
  } catch (const std::exception&) {
    out._transcription_error = std::current_exception();
  }
  try {
    r.formats = parse_export_formats(config.formats);
  } catch (const std::exception&) {
    out._export_error = std::current_exception();
  }
  return out;
}

const TranscriptionRequest& BatchRequest::for_transcription() const {
  if (_transcription_error) std::rethrow_exception(_transcription_error);
  return _request;
}

const TranscriptionRequest& BatchRequest::for_export() const {
  if (_export_error) std::rethrow_exception(_export_error);
  return _request;
}

}  // namespace kelvaro_pro::core
