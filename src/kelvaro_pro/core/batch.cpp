// batch module (work in progress)
namespace kelvaro_pro::core {}
