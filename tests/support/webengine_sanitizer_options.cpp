// Linked into the programs that run Qt WebEngine. The browser engine inside it frees some of its
// own objects through a base type of another size, which AddressSanitizer reports as a
// new-delete type mismatch on every page it closes; the check stays on for every other program.
// The sanitizer runtime finds it through the dynamic symbol table: the programs export their
// symbols (ENABLE_EXPORTS). Read only by sanitized builds; elsewhere nothing calls it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
