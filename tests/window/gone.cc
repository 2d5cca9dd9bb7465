// Provides the symbol that makes plugin_needs_gone.cc depend on this library.
extern "C" int qm_gone_marker() { return 0; }
