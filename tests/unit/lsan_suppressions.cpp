// Linked into the unit tests (and the tools they run) of the sanitizer build.
//
// glibc keeps a copy of LOCPATH for every locale it opens while LOCPATH is
// set, and only the tests set it (to find their comma locale).
//
// The system's GL driver (GLVND's vendor libraries, Mesa's EGL and GLX
// drivers and its DRI/gallium back-ends) keeps allocations of its own until
// the process ends. Its leaks are not ours, but they can only be told apart
// by the driver's frames, and GLVND unloads the driver at exit, before the
// leak check runs: the frames would read "<unknown module>". So the driver
// is loaded to stay, and its frames are matched by module name. Only stacks
// that pass through the driver are excused; a leak of our own code has none
// of these frames.
#include <dlfcn.h>

#include <cstring>
#include <initializer_list>

extern "C" const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n"
         "leak:libEGL_mesa.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:_dri.so\n"
         "leak:libgallium\n"
         "leak:libglapi.so\n";
}

namespace {

bool IsGlDriver(const char* file) {
  if (!file) return false;
  for (const char* name : {"libEGL_mesa.so", "libGLX_mesa.so", "_dri.so", "libgallium", "libglapi.so"})
    if (std::strstr(file, name)) return true;
  return false;
}

}  // namespace

// Interposes the C library's dlopen for this executable and the libraries it loads.
extern "C" void* dlopen(const char* file, int mode) {
  using Dlopen = void* (*)(const char*, int);
  static const Dlopen next = reinterpret_cast<Dlopen>(dlsym(RTLD_NEXT, "dlopen"));
  if (IsGlDriver(file)) mode |= RTLD_NODELETE;
  return next(file, mode);
}
