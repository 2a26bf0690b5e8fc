#pragma once
// Raised by SubtitleTranslator::translate_segments when its stop was requested: the
// translation is abandoned and nothing of it is returned.

#include <stdexcept>

namespace kelvaro_pro::core {

class TranslationCancelled : public std::runtime_error {
 public:
  TranslationCancelled() : std::runtime_error("TranslationCancelled") {}
};

}  // namespace kelvaro_pro::core
