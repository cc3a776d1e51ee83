// An ordinary shared library, not built as a module.
extern "C" __attribute__((visibility("default"))) int HotTestPlainLibrary() { return 7; }
