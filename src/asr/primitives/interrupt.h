#pragma once
// The question long work asks between its units (a decoding step, a window, a stretch of a
// recording read): it returns to let the work go on, or throws to stop it, and its exception
// leaves the work unchanged. An empty one is never asked.

#include <functional>

namespace asr {

using Interrupt = std::function<void()>;

inline void ask(const Interrupt& interrupt) {
  if (interrupt) interrupt();
}

}  // namespace asr
