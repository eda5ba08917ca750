// A shared library that is not an effects module: it lacks "FXEntry".
extern "C" __attribute__((visibility("default"))) long FXEntry2(int, void*, void*) { return 0; }
