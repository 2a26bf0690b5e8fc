#pragma once
// Interface texts about models on disk and downloads under way, in the current interface
// language: "Baixando modelo small… 42 % (203 de 484 MB, 1 min restante)", "No disco (78 MB)".

#include <string>

#include "asr/store/download_progress.h"
#include "asr/store/model_store.h"

namespace kelvaro_pro::ui {

std::string model_download_text(const asr::DownloadProgress& progress);
// Whole percent of a download (0 while the total is unknown).
int model_download_percent(const asr::DownloadProgress& progress);
// "No disco (78 MB)" or "Não baixado (download de ≈ 486 MB)".
std::string model_disk_text(const asr::ModelStatus& status);

}  // namespace kelvaro_pro::ui
