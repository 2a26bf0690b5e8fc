#pragma once
// The request of a batch, made from the text of a project configuration (the window's settings
// at Start). A text that does not parse is kept as its error and raised for every file at the
// stage that needs it: the model choices at the transcription, the formats at the export. So a
// project with an unknown engine marks each file "ERROR" with the engine's message, as the
// engine itself would.

#include <exception>
#include <utility>

#include "kelvaro_pro/core/project_config.h"
#include "kelvaro_pro/core/transcription_request.h"

namespace kelvaro_pro::core {

class BatchRequest {
 public:
  explicit BatchRequest(TranscriptionRequest request) : _request(std::move(request)) {}

  // Engine, model, device, compute type, language, formats and timestamps of `config`;
  // `overwrite` as given.
  static BatchRequest from_config(const ProjectConfig& config, bool overwrite = false);

  // The request for the transcription stage; throws the parse error of engine, device or
  // compute type, the first of them in that order.
  const TranscriptionRequest& for_transcription() const;
  // The request for the export stage; throws the parse error of the formats.
  const TranscriptionRequest& for_export() const;

 private:
  TranscriptionRequest _request;
  std::exception_ptr _transcription_error;
  std::exception_ptr _export_error;
};

}  // namespace kelvaro_pro::core
