// Linked into the unit tests of the sanitizer build. glibc keeps a copy of
// LOCPATH for every locale it opens while LOCPATH is set, and only the tests
// set it (to find their comma locale).
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
