// project_manager module (work in progress)
namespace kelvaro_pro::core {}
