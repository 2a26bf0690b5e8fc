#include "kelvaro_pro/ui/run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QPointer>

#include <spdlog/sinks/sink.h>

#include "kelvaro_pro/config/error_text.h"
#include "kelvaro_pro/config/logging_setup.h"
#include "kelvaro_pro/ui/main_window.h"

namespace kelvaro_pro {

namespace {

// One line on standard error, then the process ends with status 1.
int start_failure(const std::string& reason) {
  std::fprintf(stderr, "Vocalune Pro não pôde iniciar: %s\n", reason.c_str());
  std::fflush(stderr);
  for (const auto& sink : config::root_sinks()) sink->flush();
  return 1;
}

// Qt's messages while the application object is built: kept back, and replayed once it
// stands. A fatal one (no display, no usable platform plugin) ends the process with one
// clear line instead of Qt's several and an abort.
std::vector<std::pair<QtMsgType, QString>>* g_held_messages = nullptr;

void hold_start_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    config::get_logger("kelvaro_pro")->critical("Falha ao iniciar a interface gráfica: {}", message.toStdString());
    std::_Exit(
        start_failure("nenhuma tela disponível para abrir a janela (a interface gráfica não pôde ser "
                      "iniciada)."));
  }
  if (g_held_messages != nullptr) g_held_messages->emplace_back(type, message);
}

std::string log_failure_text(const std::exception& e) {
  if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    return "não foi possível criar a pasta de log " + fs_error->path1().string() + ": " +
           config::system_error_text(fs_error->code()) + ".";
  }
  std::string text = e.what();
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

}  // namespace

int run(int argc, char** argv) {
  try {
    config::configure_logging();
  } catch (const std::exception& e) {
    return start_failure(log_failure_text(e));
  }

  std::vector<std::pair<QtMsgType, QString>> held;
  g_held_messages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(hold_start_messages);
  QApplication application(argc, argv);
  qInstallMessageHandler(previous);
  g_held_messages = nullptr;
  for (const auto& [type, message] : held) {
    if (previous != nullptr) previous(type, QMessageLogContext(), message);
  }

  QPointer<ui::KelvaroProApp> window;
  try {
    window = new ui::KelvaroProApp();
  } catch (const std::exception& e) {
    config::log_exception(config::get_logger("kelvaro_pro"), "Falha ao criar a janela principal", e);
    return start_failure("a janela principal não pôde ser criada: " + log_failure_text(e));
  }
  // The loop ends with the main window, also while secondary windows are open.
  QObject::connect(window.data(), &QObject::destroyed, &application, &QCoreApplication::quit);
  window->show();
  const int code = application.exec();
  delete window.data();

  // The window's teardown cancelled the batch and the folder scans: they end at their
  // next check, and the pool joins them. Work that does not end in time (a model still
  // transcribing, a translation waiting on the network) never keeps the process alive,
  // nor may it run into the process's own teardown: then leave at once.
  if (!ui::KelvaroProApp::wait_for_background(ui::KelvaroProApp::BACKGROUND_WAIT_MS)) {
    for (const auto& sink : config::root_sinks()) sink->flush();
    std::_Exit(code);
  }
  return code;
}

}  // namespace kelvaro_pro
