#pragma once
// Transcript export: short and subtitle timestamps, segment validation, collision-free
// file names, atomic writes and the six output formats (txt, docx, pdf, srt, vtt, json).
// Plain operations without state, safe on any thread.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kelvaro_pro/core/segment.h"
#include "kelvaro_pro/core/subtitle_options.h"
#include "kelvaro_pro/core/transcription_choices.h"

namespace kelvaro_pro::core {

// The format names, in their canonical order; each is also its file's extension.
inline constexpr std::array<std::string_view, 6> EXPORT_FORMATS = {"txt", "docx", "pdf", "srt", "vtt", "json"};

// Prefix of every temporary file the export creates beside its destination.
inline constexpr std::string_view EXPORT_TEMP_PREFIX = ".vocalune_";

// Title at the top of DOCX and PDF documents.
inline constexpr std::string_view EXPORT_DOCUMENT_TITLE = "Transcrição - Vocalune Pro";

// Availability of the document writers, probed once on first use.
bool HAS_DOCX();
bool HAS_PDF_ENGINE();

// For tests: force a flag (std::nullopt returns to the probed value).
void override_export_availability(std::optional<bool> has_docx, std::optional<bool> has_pdf_engine);

// "MM:SS", or "HH:MM:SS" from one hour on or with force_hours. Fractions are dropped,
// negative times read as 0; the hours take as many digits as they need, so every finite time
// formats. Non-finite times throw std::invalid_argument.
std::string format_timestamp(double seconds, bool force_hours = false);
// The same for numeric text ("12.5"); text that is not a number throws std::invalid_argument.
std::string format_timestamp(std::string_view seconds, bool force_hours = false);

// "HH:MM:SS" + separator + three-digit milliseconds; milliseconds are rounded half to even.
// Any finite time formats (the hours take as many digits as they need); non-finite ones throw.
std::string _subtitle_timestamp(double seconds, std::string_view separator);
std::string format_srt_timestamp(double seconds);  // 00:00:01,500
std::string format_vtt_timestamp(double seconds);  // 00:00:01.500

// Checks a sequence of segment records (a JSON array of objects, or null) and returns them
// as Segment values. start/end may be numbers or numeric text; text may be absent (empty)
// or any value (converted to text). Throws std::invalid_argument with:
//   "Segmento {i} inválido: {detail}"        missing start/end, not an object, not a number
//   "Segmento {i} possui tempo negativo."
//   "Segmento {i} termina antes de começar."
//   "Segmento {i} está fora de ordem."
// Times that are not finite (nan, inf) are refused as invalid.
std::vector<Segment> validate_segments(const nlohmann::ordered_json& segments);
std::vector<Segment> validate_segments(const std::vector<Segment>& segments);

// The absolute, normalized path; unless overwrite is set and while something exists there,
// "stem (n).ext" with n = 1, 2, ...
std::filesystem::path available_path(const std::filesystem::path& path, bool overwrite = false);

// Writes text atomically at available_path(path, overwrite), creating missing folders;
// "\n" become the platform's line separator. Returns the path written.
std::filesystem::path _atomic_text_write(const std::filesystem::path& path, std::string_view text,
                                         bool overwrite = false);

// The text (with a final "\n" added when missing) as a text file.
std::filesystem::path export_single_txt(std::string_view text, const std::filesystem::path& out_path,
                                        bool overwrite = false);
// The text as a Word document: the title, then one paragraph per line.
// Throws std::runtime_error "Exportação DOCX indisponível: instale libzip." without a writer.
std::filesystem::path export_single_docx(std::string_view text, const std::filesystem::path& out_path,
                                         bool overwrite = false);
// The text as an A4 PDF: the bold title, then one paragraph per line.
// Throws std::runtime_error "Exportação PDF indisponível: instale pango-cairo." without an engine.
std::filesystem::path export_single_pdf(std::string_view text, const std::filesystem::path& out_path,
                                        bool overwrite = false);

// Writes the segments in every selected format (names in any case, duplicates ignored)
// beside base_output_path, all under one shared base name ("talk (1).*" when any output of
// "talk.*" exists, unless overwrite). Returns the paths written, in selection order.
// Bad segments or unknown format names ("Formatos não suportados: ...") fail before anything
// is written; a later format's failure leaves the earlier formats' files in place.
std::vector<std::filesystem::path> export_transcription_files(const std::vector<Segment>& segments,
                                                              const std::filesystem::path& base_output_path,
                                                              const std::vector<std::string>& selected_formats,
                                                              bool include_timestamps = true, bool overwrite = false);
// The same with the formats as types (a repeated format counts once).
std::vector<std::filesystem::path> export_transcription_files(const std::vector<Segment>& segments,
                                                              const std::filesystem::path& base_output_path,
                                                              const std::vector<ExportFormat>& formats,
                                                              bool include_timestamps = true, bool overwrite = false);
// The same with the cues of SRT and WebVTT made as `subtitles` says (the formats as above).
std::vector<std::filesystem::path> export_transcription_files(const std::vector<Segment>& segments,
                                                              const std::filesystem::path& base_output_path,
                                                              const std::vector<ExportFormat>& formats,
                                                              bool include_timestamps, bool overwrite,
                                                              const SubtitleOptions& subtitles);
std::vector<std::filesystem::path> export_transcription_files(const nlohmann::ordered_json& segments,
                                                              const std::filesystem::path& base_output_path,
                                                              const std::vector<std::string>& selected_formats,
                                                              bool include_timestamps = true, bool overwrite = false);

}  // namespace kelvaro_pro::core
