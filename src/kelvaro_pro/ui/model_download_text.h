#pragma once
// Interface texts about models on disk and downloads under way, in the current interface
// language: "Baixando modelo small… 42 % (203 de 484 MB, 1 min restante)", "No disco (78 MB)".

#include <string>

#include "kelvaro_pro/core/model_library.h"

namespace kelvaro_pro::ui {

// Without a percentage while the total is not known: "Baixando modelo small… 42 MB".
std::string model_download_text(const core::ModelDownloadProgress& progress);
// Whole percent of a download (0 while the total is unknown).
int model_download_percent(const core::ModelDownloadProgress& progress);
// "No disco (78 MB)" or "Não baixado (download de ≈ 486 MB)".
std::string model_disk_text(const core::ModelDiskState& status);

}  // namespace kelvaro_pro::ui
