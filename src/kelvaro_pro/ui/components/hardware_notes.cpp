/*
 * Fills two labels that say what the chosen device and precision will really run as. The
 * constructor asks once whether CUDA is present, keeps the answer, and registers refresh() as a
 * watcher on the engine, device and precision settings. Each refresh reads all three and passes
 * them to two static functions, which work out the text from their arguments and the current
 * language.
 */
#include "kelvaro_pro/ui/components/hardware_notes.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/core/engine.h"
#include "kelvaro_pro/core/transcription_choices.h"
#include "kelvaro_pro/ui/project_state.h"

namespace kelvaro_pro::ui {

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;

namespace {

QString text(const char* key) { return QString::fromStdString(i18n.get(key)); }

// The settings as types, or nothing for a value the engine would refuse (typed into an
// editable box or brought by a project); the transcription reports those itself.
struct TypedChoice {
  core::Engine engine;
  core::Device device;
  core::ComputeType compute;
};

// All or nothing: if one of the three names fails to parse, the whole choice is empty and
// compute_note shows no text.
std::optional<TypedChoice> typed(const std::string& engine, const std::string& device, const std::string& compute) {
  try {
    return TypedChoice{core::parse_engine(engine), core::parse_device(device), core::parse_compute_type(compute)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

HardwareNotes::HardwareNotes(QWidget* parent, ProjectState* state, QComboBox* device_box)
    : QObject(parent), _state(state), _device_box(device_box) {
  _cuda_present = core::TranscriptionEngine::_cuda_available();
  lbl_device_note = new QLabel(parent);
  lbl_compute_note = new QLabel(parent);
  lbl_device_note->setObjectName(QStringLiteral("HardwareNote"));
  lbl_compute_note->setObjectName(QStringLiteral("HardwareNote"));
  // The entry stays in the list but can't be picked. The lookup goes by text, and findText gives
  // -1 when there is no such entry, in which case nothing is changed.
  if (!_cuda_present) {
    if (auto* model = qobject_cast<QStandardItemModel*>(_device_box->model())) {
      const int at = _device_box->findText(QStringLiteral("cuda"));
      if (QStandardItem* item = at >= 0 ? model->item(at) : nullptr) item->setEnabled(false);
    }
  }
  // All three settings are watched because the precision note depends on each of them, not on the
  // precision alone.
  _state->var_engine.add_watcher([this] { refresh(); });
  _state->var_device.add_watcher([this] { refresh(); });
  _state->var_compute.add_watcher([this] { refresh(); });
  refresh();
}

QString HardwareNotes::device_note(const std::string& device, bool cuda_present) {
  if (cuda_present) return device == "auto" ? QStringLiteral("auto → cuda") : QString();
  if (device == "auto") return text("device_auto_cpu");
  // Still reachable with the "cuda" entry disabled, since the setting can also be written from
  // elsewhere, such as by a project.
  if (device == "cuda") return text("cuda_fails");
  return {};
}

QString HardwareNotes::compute_note(const std::string& engine, const std::string& device, const std::string& compute) {
  const auto choice = typed(engine, device, compute);
  if (!choice) return {};
  const core::PlannedHardware plan =
      core::TranscriptionEngine::planned_hardware(choice->engine, choice->device, choice->compute);
  // A note appears only when the planned precision differs from the chosen one. If "int8" is
  // chosen and the plan computes in float32, the text is filled with chosen = int8 and resolved =
  // float32; the engine alone decides which of the two messages is used.
  if (plan.computes_in == choice->compute) return {};
  const char* key = choice->engine == core::Engine::kOpenAiWhisper ? "compute_runs_as_openai" : "compute_runs_as_cpu";
  return QString::fromStdString(fill_placeholders(
      i18n.get(key), {{"chosen", compute}, {"resolved", std::string(core::compute_type_name(plan.computes_in))}}));
}

void HardwareNotes::refresh() {
  const std::string& engine = _state->var_engine.get();
  const std::string& device = _state->var_device.get();
  lbl_device_note->setText(device_note(device, _cuda_present));
  lbl_compute_note->setText(compute_note(engine, device, _state->var_compute.get()));
  if (!_cuda_present) {
    if (auto* model = qobject_cast<QStandardItemModel*>(_device_box->model())) {
      const int at = _device_box->findText(QStringLiteral("cuda"));
      // Set here and not in the constructor, so that update_i18n() also puts the tooltip in the
      // new language.
      if (QStandardItem* item = at >= 0 ? model->item(at) : nullptr) item->setToolTip(text("cuda_none"));
    }
  }
}

}  // namespace kelvaro_pro::ui
