// placeholder so the library has a source until the runtime lands
namespace asr {
[[maybe_unused]] static int runtime_placeholder() { return 0; }
}  // namespace asr
