namespace kelvaro_pro::config { int config_placeholder() { return 0; } }
