// Stands in for a library of Qt's X plugin under its name, and holds nothing the plugin needs.
extern "C" {
extern const int zm_unloadable_library;
const int zm_unloadable_library = 1;
}
